#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds the documentation site: the guides of docs/ with the README as its
# home page (MkDocs, theme Material) and the API reference from the public
# headers' comments (Doxygen), then checks every internal link of the result.
# Warnings of either tool are errors. Nothing is written into the tree:
#   scripts/docs.sh [OUT]   OUT defaults to build/site; the site is OUT/html
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/site}")
python=/usr/bin/python3
[ -x "$python" ] || python=python3
for tool in doxygen; do
  command -v "$tool" > /dev/null || { echo "docs: $tool is missing (scripts/install_deps.sh installs it)" >&2; exit 1; }
done
"$python" -c "import mkdocs, material" 2> /dev/null ||
  { echo "docs: MkDocs with the Material theme is missing for $python (scripts/install_deps.sh installs mkdocs-material)" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out/src"
cp -R docs/. "$out/src/"
# The README is the home page: its links into docs/ become links inside the site.
sed -e 's#](docs/#](#g' README.md > "$out/src/index.md"
cp tools/docs/mkdocs.yml "$out/mkdocs.yml"

version=$(sed -n 's/^project(solver_QUOLEX3 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
echo "docs: API reference (Doxygen $(doxygen --version))"
QUOLEX3_API_OUT="$out/src/api" QUOLEX3_PYTHON="$python" QUOLEX3_VERSION="$version" \
  doxygen tools/docs/Doxyfile
echo "docs: site (MkDocs $("$python" -m mkdocs --version | sed -n 's/.*version \([0-9.]*\).*/\1/p'), warnings are errors)"
"$python" -m mkdocs build --strict --quiet --config-file "$out/mkdocs.yml"
echo "docs: internal links"
"$python" tools/docs/check_links.py "$out/html"
echo "docs: $out/html/index.html"
