#!/usr/bin/env bash
# The install as the README's install line makes it (cmake --install --strip): every program and
# library in it is stripped, the executable finds the core libraries of the installed tree through
# its RUNPATH, not those of the build tree, and it runs: --version-check loads every library it
# links. Retro Mode's web library, loaded on first use, can take what it needs from that
# executable. No program or library of the build tree or of the install has a RUNPATH entry that
# sends the loader to the working directory.
#
#   install_test.sh <build dir> <expected version text>
set -euo pipefail
build="$1"
expected="$2"

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" --strip >/dev/null

status=0
elf_files=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  elf_files=$((elf_files + 1))
  sections=$(readelf -S -W "$file")
  if grep -Eq ' \.(symtab|debug_[a-z_]+) ' <<<"$sections"; then
    echo "not stripped: ${file#"$prefix"/}" >&2
    status=1
  fi
done < <(find "$prefix" -type f -print0)
if [ "$elf_files" -lt 2 ]; then
  echo "expected the executable and the core libraries, found $elf_files ELF files" >&2
  status=1
fi

# An empty RUNPATH entry ("a:b:", "a::b") or a relative one is the working directory (or a folder
# below it) for every library the program loads; only absolute and $ORIGIN entries are folders of
# their own.
check_runpaths() {
  local root="$1" faults
  # One readelf for every candidate (/dev/null, which it refuses, makes it name each file it
  # reads; scripts among the candidates are refused too).
  faults=$(find "$root" -name CMakeFiles -prune -o -type f \( -name '*.so' -o -name '*.so.*' \
    -o -perm -u+x \) -print0 | { xargs -0 readelf -d -W /dev/null 2>/dev/null || true; } |
    awk '/^File: / { file = substr($0, 7) }
         /\((RUNPATH|RPATH)\)/ {
           paths = $0
           sub(/^[^[]*\[/, "", paths)
           sub(/\]$/, "", paths)
           n = split(paths, entries, ":")
           for (i = 1; i <= n; i++) {
             if (entries[i] !~ /^\// && entries[i] !~ /^\$ORIGIN(\/|$)/) {
               printf "RUNPATH of %s has the entry \"%s\": [%s]\n", file, entries[i], paths
             }
           }
         }')
  if [ -n "$faults" ]; then
    echo "$faults" >&2
    status=1
  fi
}
check_runpaths "$build"
check_runpaths "$prefix"

app="$prefix/bin/ombrix"
# Every library of ours it loads comes from the installed tree.
while read -r library _ path _; do
  case "$library" in
    libwexo*)
      if [ "${path#"$prefix"/}" = "$path" ]; then
        echo "$library resolves outside the install: $path" >&2
        status=1
      fi
      ;;
  esac
done < <(env -u LD_LIBRARY_PATH ldd "$app")

# Retro Mode's web library lies with the core libraries, where the executable looks for it, and
# what it takes from the executable is still exported by the stripped executable.
retro=$(find "$prefix" -name libombrix_retro_web.so)
core=$(find "$prefix" -name libwexo_core.so)
if [ -z "$retro" ] || [ "$(dirname "$retro")" != "$(dirname "$core")" ]; then
  echo "libombrix_retro_web.so is not beside libwexo_core.so: '$retro'" >&2
  status=1
else
  missing=$(comm -23 <(nm -D --undefined-only "$retro" | awk '{print $2}' | grep '^_ZN6ombrix' | sort -u) \
    <(nm -D --defined-only "$app" | awk '{print $3}' | sort -u))
  if [ -n "$missing" ]; then
    echo "the executable does not export what libombrix_retro_web.so needs:" >&2
    echo "$missing" | head -5 >&2
    status=1
  fi
fi

version=$(env -u LD_LIBRARY_PATH ASAN_OPTIONS=detect_leaks=0 "$app" --version-check)
if [ "$version" != "$expected" ]; then
  echo "--version-check printed '$version', expected '$expected'" >&2
  status=1
fi
exit "$status"
