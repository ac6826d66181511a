#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a layer above its own. The libraries link
# only downwards, but a header-only piece of a higher layer would still compile in, and the
# layers would quietly stop being layers.
#
#   tests/layers/check_includes.sh [source root]
set -euo pipefail

src=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}/src

# Each folder and the folders it may include from, its own included.
declare -A allowed=(
  [platform]="platform"
  [process]="platform process"
  [image_list]="platform image_list"
  [build_log]="platform build_log"
  [state]="platform state"
  [run]="platform process image_list build_log state run"
  [cli]="platform process image_list build_log state run cli"
  [test_support]="platform test_support"
)

status=0
for folder in "$src"/*/; do
  layer=$(basename "$folder")
  if [ -z "${allowed[$layer]+set}" ]; then
    echo "src/$layer: a folder with no place among the layers (add it to $0)" >&2
    status=1
    continue
  fi
  for file in "$folder"*; do
    case $file in *.h | *.cpp) ;; *) continue ;; esac
    while IFS= read -r included; do
      case " ${allowed[$layer]} " in *" $included "*) continue ;; esac
      # Unit tests may use the shared fixtures and the fakes of tests/fakes.
      if [[ $included =~ ^(test_support|fakes)$ ]] && [[ $file == *_test.cpp ]]; then
        continue
      fi
      echo "src/$layer/$(basename "$file"): includes from $included/, a layer above $layer/" >&2
      status=1
    done < <(sed -n 's|^#include "\([a-z_]*\)/.*|\1|p' "$file" | sort -u)
  done
done
exit $status
