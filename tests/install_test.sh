#!/usr/bin/env bash
# Installs the project into a temporary prefix, runs the installed reftool
# from another folder, builds the refer plug-in out of the tree against the
# installed SDK and runs it through the installed reftool, and builds and
# runs the README's host example against the installed CMake package, and
# the host guide's CSL-JSON and BibTeX export against refcore::bibliography.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DREFCORE_BUILD_TESTS=OFF -DREFCORE_WERROR=ON -DCMAKE_INSTALL_PREFIX="$work/prefix" >/dev/null
cmake --build "$work/build" >/dev/null
cmake --install "$work/build" >/dev/null

include=$work/prefix/include
sdk_include=$include/refcore-sdk

# The hosts' headers build on every CPU: no vector intrinsics in them. (The
# SDK's byte loops choose theirs by the compiler's target and have plain
# forms for every other CPU.)
if grep -lE 'mmintrin|arm_neon|_mm_[a-z]|__m128' -r "$include/refcore"; then
  echo "installed host headers above use vector intrinsics"; exit 1
fi

# The testing hooks and the JSON view of CSL-JSON items stay behind; no
# installed header includes the JSON library, and the package does not ask
# for it.
for internal in platform_testing.h session_testing.h csl_json_internal.h; do
  if find "$include" -name "$internal" | grep -q .; then
    echo "internal header $internal is installed"; exit 1
  fi
done
if grep -rl nlohmann "$include" "$work/prefix/lib/cmake/refcore"; then
  echo "the installed headers or package above name the JSON library"; exit 1
fi

# Each installed header stands on its own: a host's with the hosts' folder
# alone (so none of them needs the SDK), an SDK header with both.
check_alone() {
  local folder=$1; shift
  for header in "$folder"/refcore/*.h "$folder"/refcore/bibliography/*.h; do
    [ -f "$header" ] || continue
    echo "#include <${header#"$folder"/}>" |
      c++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -x c++ "$@" - || {
        echo "installed header $header does not build alone"; exit 1; }
  done
}
check_alone "$include" -I "$include"
check_alone "$sdk_include" -I "$include" -I "$sdk_include"

cd "$work"
formats=$("$work/prefix/bin/reftool" formats)
for folder in "$source_dir"/plugins/*/; do
  module=$(basename "$folder")
  grep -q "^$module	.*	$work/prefix/lib/refcore/$module.so\$" <<<"$formats" || {
    echo "installed reftool does not list $module:"; echo "$formats"; exit 1; }
done

# A plug-in built out of the tree against the installed SDK: the refer
# plug-in's folder as it stands, under the project lines the plug-in guide
# gives, with warnings as errors.
cp -r "$source_dir/plugins/brimm" "$work/brimm"
{ cat <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(brimm CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(refcore CONFIG REQUIRED)
CMAKE
  cat "$source_dir/plugins/brimm/CMakeLists.txt"; } > "$work/brimm/CMakeLists.txt"
cmake -S "$work/brimm" -B "$work/brimm/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_INSTALL_PREFIX="$work/brimm/prefix" >/dev/null
cmake --build "$work/brimm/build" >/dev/null
cmake --install "$work/brimm/build" >/dev/null
outside=$work/brimm/prefix/lib/refcore
"$source_dir/tests/check_exports.sh" "$outside/brimm.so"
formats=$("$work/prefix/bin/reftool" --plugins "$outside" formats)
grep -q "^brimm	.*	$outside/brimm.so\$" <<<"$formats" || {
  echo "installed reftool does not list the plug-in built outside:"; echo "$formats"; exit 1; }
dumped_outside=$("$work/prefix/bin/reftool" --plugins "$outside" dump "$source_dir/examples/sample.ref")
dumped_inside=$("$work/prefix/bin/reftool" dump "$source_dir/examples/sample.ref")
if [ -z "$dumped_outside" ] || [ "$dumped_outside" != "$dumped_inside" ]; then
  echo "the plug-in built outside dumps:"; echo "$dumped_outside"
  echo "the installed one:"; echo "$dumped_inside"; exit 1
fi

# The host: the README's code, built with the README's two CMake lines.
mkdir -p "$work/host"
awk '/^## Use it from your host/ {on=1} on && /^```cpp/ {copy=1; next}
     copy && /^```/ {exit} copy {print}' "$source_dir/README.md" > "$work/host/host.cc"
[ -s "$work/host/host.cc" ] || { echo "no C++ example in the README"; exit 1; }
cat > "$work/host/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(host CXX)
set(CMAKE_CXX_STANDARD 20)
add_executable(host host.cc)
find_package(refcore CONFIG REQUIRED)
target_link_libraries(host PRIVATE refcore::refcore)
file(WRITE ${CMAKE_BINARY_DIR}/plugin-dir.txt "${refcore_PLUGIN_DIR}")
CMAKE
cmake -S "$work/host" -B "$work/host/build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/host/build" >/dev/null
plugins=$(cat "$work/host/build/plugin-dir.txt")
output=$("$work/host/build/host" "$plugins/brimm.so" "$source_dir/examples/sample.ref")
expected="Refer files (.REF)
- Long-term outcome of heart failure in elderly patients treated with beta-blockers: a ten-year follow-up
- Liver enzyme patterns after acetaminophen overdose
- A survey of refer bibliography tools"
if [ "$output" != "$expected" ]; then
  echo "host printed:"; echo "$output"; exit 1
fi

# A missing file is an error, and stays missing.
if "$work/host/build/host" "$plugins/brimm.so" "$work/missing.ref" 2>/dev/null; then
  echo "host accepted a missing file"; exit 1
fi
[ ! -e "$work/missing.ref" ] || { echo "host created a missing file"; exit 1; }

# A record too large for its pool: one message for it, not one per value.
{ echo "%T large"; for i in $(seq 120); do printf '%%K %0100d\n' "$i"; done; echo; } > "$work/large.ref"
messages=$("$work/host/build/host" "$plugins/brimm.so" "$work/large.ref" 2>&1 >/dev/null)
if [ "$(grep -c 'Memory manager' <<<"$messages")" -ne 1 ]; then
  echo "host printed for one large record:"; echo "$messages"; exit 1
fi
# The host guide's export, linked with refcore::bibliography alone and built
# where the JSON library cannot be found: it writes what the installed
# reftool writes.
mkdir -p "$work/export"
awk '/^## Writing CSL-JSON and BibTeX/ {on=1} on && /^```cpp/ {copy=1; next}
     copy && /^```/ {exit} copy {print}' "$source_dir/docs/host-guide.md" > "$work/export/export.cc"
[ -s "$work/export/export.cc" ] || { echo "no C++ example of the exports in the host guide"; exit 1; }
cat > "$work/export/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(export CXX)
set(CMAKE_CXX_STANDARD 20)
add_executable(export export.cc)
find_package(refcore CONFIG REQUIRED)
target_link_libraries(export PRIVATE refcore::bibliography)
CMAKE
cmake -S "$work/export" -B "$work/export/build" -G Ninja -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" \
  -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/export/build" >/dev/null
for target in csl-json bibtex; do
  for module_example in brimm:sample.ref morvane:sample.med ris:sample.ris; do
    example=$source_dir/examples/${module_example#*:}
    exported=$("$work/export/build/export" "$plugins/${module_example%%:*}.so" "$example" "$target")
    converted=$("$work/prefix/bin/reftool" convert -q --lf -t "$target" "$example" -)
    if [ -z "$exported" ] || [ "$exported" != "$converted" ]; then
      echo "the host exported $example as $target:"; echo "$exported"
      echo "reftool:"; echo "$converted"; exit 1
    fi
  done
done
echo "install test passed"
