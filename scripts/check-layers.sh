#!/usr/bin/env bash
# Fails when a source file includes a folder above its own layer. The order (lowest first)
# is the one written in CMakeLists.txt; the Qt kit guikit/ sits above every core folder,
# and the desktop shell app/ above them all. Windows (Win*.cpp/.h, gui/ folders) use the Qt
# kit and otherwise keep their folder's place: an edit window includes no job-list widget,
# and no core file includes a window. Only the command-line front end includes cli/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
order=$(sed -n 's/^set(VEXLO_LAYERS \(.*\))$/\1/p' CMakeLists.txt)
[ -n "$order" ] || { echo "no VEXLO_LAYERS line in CMakeLists.txt"; exit 2; }
declare -A rank
i=0
for layer in $order; do rank[$layer]=$i; i=$((i + 1)); done
gui_rank=$i            # windows and the Qt kit
rank[guikit]=$gui_rank
rank[app]=$((gui_rank + 1))

status=0
checked=0
while IFS= read -r file; do
  folder=${file%%/*}
  [ -n "${rank[$folder]+x}" ] || continue
  own=${rank[$folder]}
  window=0
  case "$file" in
    */Win*.cpp|*/Win*.h|*/gui/*) window=1 ;;
  esac
  checked=$((checked + 1))
  while IFS= read -r inc; do
    target=${inc%%/*}
    [ -n "${rank[$target]+x}" ] || continue
    if ((window)) && [ "$target" = guikit ]; then continue; fi
    if ((rank[$target] > own)); then
      echo "$file includes $inc (layer '$target' is above '$folder')"
      status=1
    fi
    case "$inc" in
      */Win*.h|*/gui/*)
        if ((!window)) && ((own < gui_rank)); then
          echo "$file includes the window $inc but belongs to the core library"
          status=1
        fi ;;
    esac
    if [ "$target" = cli ] && [ "$folder" != cli ]; then
      echo "$file includes $inc (only the command-line front end includes cli/)"
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  # No Qt in the core library.
  if ((!window)) && ((own < gui_rank)) && grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$file"; then
    echo "$file includes Qt but belongs to the core library"
    status=1
  fi
done < <(find $order guikit app -name '*.cpp' -o -name '*.h' 2>/dev/null | sort)
echo "layers: $order | windows, guikit | app — $checked files checked, $([ $status = 0 ] && echo 'no upward include' || echo 'upward includes found')"
exit $status
