// The one source of wexo_runtime_pch_exe, which exists to build the executables' copy of pch.h.
