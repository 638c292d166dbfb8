#!/usr/bin/env bash
# The install as the README's install line makes it (cmake --install --strip): every program and
# library in it is stripped, the executable finds the core libraries of the installed tree through
# its RPATH, not those of the build tree, and it runs: --version-check loads every library it links.
# Retro Mode's web library, loaded on first use, can take what it needs from that executable.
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
