# Sourced by the install and package checks: reads their common arguments
# (BUILD_DIR "PROGRAMS BUILT" PROGRAM_DIR "ICON SIZES") and skips when nothing is built.
build=$1
read -r -a programs <<<"$2"
program_dir=$3
read -r -a icon_sizes <<<"$4"
fail() { echo "FAIL: $*" >&2; exit 1; }
built() { [[ " ${programs[*]} " == *" $1 "* ]]; }
if built kelvor1 && [ ${#icon_sizes[@]} -eq 0 ]; then fail "no icon sizes given"; fi

if [ ${#programs[@]} -eq 0 ]; then
  echo "no program is built in this configuration"
  exit 77
fi
