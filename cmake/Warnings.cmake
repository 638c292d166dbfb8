# Warnings every target of ours compiles with. Third-party headers come in as SYSTEM includes.
add_library(ombrix_warnings INTERFACE)
target_compile_options(ombrix_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wshadow -Wold-style-cast -Woverloaded-virtual -Wno-missing-field-initializers>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
if(OMBRIX_WERROR)
  target_compile_options(ombrix_warnings INTERFACE -Werror)
endif()
