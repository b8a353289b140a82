#!/usr/bin/env bash
# Builds the demo from the snippets in samples/:
#   OUT/collection/*.TVO    the user's packets before the release
#   OUT/release/TAVO9502.TVO the release archive (the update items)
#   OUT/work/tavo-update     the installer with the release behind it
#   OUT/work/NEWFOR.311      the release notes the installer shows at the end
# Usage: samples/make-demo.sh BIN_DIR OUT
#   BIN_DIR: the folder that holds the built tvo and tavo-update.
# OUT is removed first, so every run starts from the same collection.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BIN_DIR OUT" >&2
  exit 2
fi
samples=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$1" && pwd)
out=$2
tvo=$bin/tvo
for program in "$tvo" "$bin/tavo-update"; do
  if [ ! -x "$program" ]; then
    echo "$0: $program is not built" >&2
    exit 1
  fi
done

rm -rf -- "$out"
mkdir -p -- "$out/collection" "$out/release" "$out/work"
out=$(cd "$out" && pwd)
stage=$(mktemp -d)
trap 'rm -rf -- "$stage"' EXIT

# add_items LIST TARGET: one `tvo add` per line of LIST. TARGET "collection"
# puts each snippet into its own packet; anything else is the archive file
# every item goes into, each naming its packet. Snippet texts are DOS texts:
# lines end in CR LF and the text ends with the end-of-text byte 26; the files
# in samples/ are kept as plain Unix text and converted on the way in.
add_items() {
  local list=$1 target=$2
  local packet file subject from keywords key archive text title stamp
  while IFS='|' read -r packet file subject from keywords key; do
    case $packet in '' | '#'*) continue ;; esac
    if [ "$target" = collection ]; then
      archive=$out/collection/$packet
      title="${packet%.TVO} snippets"
      stamp="1994-10-03 09:30"
    else
      archive=$target
      title="Release 3.11, February 1995"
      stamp="1995-02-01 12:00"
    fi
    text=$stage/$(basename "$target")/$file
    mkdir -p -- "$(dirname "$text")"
    { sed 's/$/\r/' -- "$samples/$file"; printf '\032'; } >"$text"
    touch -d "$stamp" -- "$text"  # the item's date is the file's
    "$tvo" add "$archive" "$text" --packet-name "$packet" \
      --subject "$subject" --from "$from" --keywords "$keywords" \
      --key "${key:-auto}" --title "$title" >/dev/null
  done <"$list"
}

add_items "$samples/collection.list" collection
add_items "$samples/release.list" "$out/release/TAVO9502.TVO"
"$tvo" bundle "$bin/tavo-update" "$out/release/TAVO9502.TVO" -o "$out/work/tavo-update" --force >/dev/null
sed 's/$/\r/' -- "$samples/NEWFOR.311" >"$out/work/NEWFOR.311"

echo "demo laid out in $out:"
echo "  collection/  $(ls "$out/collection" | wc -l) packets"
echo "  work/        tavo-update with the release behind it, NEWFOR.311"
