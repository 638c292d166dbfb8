# Shared helpers of the project scripts. Sourced, not run.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

# Seconds since the outermost script started, shared with the scripts it calls.
: "${OMBRIX_T0:=$(date +%s)}"
export OMBRIX_T0
log() { printf '\033[1m==> [%4ss] %s\033[0m\n' "$(( $(date +%s) - OMBRIX_T0 ))" "$*"; }

# configure_and_build <preset> [cmake --build options...]: configure (cheap when nothing changed,
# and it carries a changed preset into an existing build folder), then build incrementally; the
# options (e.g. --target all benchmarks) go to the build.
#
# The build runs as many jobs as Ninja chooses (processors + 2) unless CMAKE_BUILD_PARALLEL_LEVEL
# says otherwise (README: Set up).
configure_and_build() {
  local preset="$1"
  shift
  log "configuring ($preset)"
  cmake --preset "$preset" >/dev/null
  log "building ($preset${*:+: $*})"
  cmake --build --preset "$preset" "$@"
}
