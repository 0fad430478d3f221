#!/usr/bin/env bash
# The seeded random-edit test of the semantic diff over a large corpus of real code, one run per
# language. It installs the source packages the corpus is read from when they are missing (they
# are large, so CI does not install them), picks a seeded sample of files per language and prints
# per language: files, edits, edits the semantic diff compared (the others fell back to the line
# diff, which shows every edit) and edits compared as identical. Exits non-zero when an edit
# compared as identical; the failing edits are in <work>/<language>.log.
#
#   scripts/semantic_corpus_run.sh [--files N] [--edits N] [--max-kb N] [--seed S] [--work DIR]
#                                  [--jobs N] [language ...]
#
# Languages: c cpp go rust java javascript typescript python dart. Sources: C from the .c files
# under /usr and the system headers; C++ from libstdc++, the .cc/.cpp files under /usr, the .hpp
# headers and this project's own sources, and Boost; Go's and Rust's standard libraries
# (golang-1.19-src, rust-src); Java's (openjdk-17-source); Python's (/usr/lib/python3.11);
# JavaScript from /usr/share/javascript, /usr/share/nodejs and /usr/lib/node_modules; TypeScript
# from rxjs's sources (npm, pinned) and the TypeScript library declarations (node-typescript). No
# Debian package ships Dart code, so Dart runs over the fixtures in the tree only.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
files=300
edits=10
max_kb=80
seed=27
work="${TMPDIR:-/tmp}/pelidorn-semantic-corpus"
jobs=3
langs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --files) files="$2"; shift 2 ;;
    --edits) edits="$2"; shift 2 ;;
    --max-kb) max_kb="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) langs+=("$1"); shift ;;
  esac
done
[ ${#langs[@]} -gt 0 ] || langs=(c cpp go rust java javascript typescript python dart)

test_bin="${PELIDORN_RANDOM_EDIT_TEST:-$root/build/tests/t_semantic_random_edit_test}"
if [ ! -x "$test_bin" ]; then
  "$root/scripts/build.sh" --target t_semantic_random_edit_test
fi

# Corpus packages: installed only when missing, never added to scripts/packages.txt.
need=()
for p in golang-1.19-src rust-src openjdk-17-source node-typescript; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${need[@]}"
  else
    echo "missing corpus packages (install them as root): ${need[*]}" >&2
    exit 2
  fi
fi
mkdir -p "$work/sources"
rxjs_version=7.8.2
if [ ! -d "$work/sources/rxjs/src" ]; then
  (cd "$work/sources" && npm pack --silent "rxjs@$rxjs_version" >/dev/null && mkdir -p rxjs &&
     tar xzf "rxjs-$rxjs_version.tgz" -C rxjs --strip-components=1 package/src)
fi
java_zip="$(ls /usr/lib/jvm/java-17-openjdk-*/lib/src.zip 2>/dev/null | head -n1)"
if [ ! -d "$work/sources/java" ] && [ -n "$java_zip" ]; then
  mkdir -p "$work/sources/java" && (cd "$work/sources/java" && unzip -q "$java_zip" 'java.base/*' 'java.desktop/java/awt/*' 'java.sql/*')
fi

seeded_bytes() { openssl enc -aes-256-ctr -pass "pass:$seed" -nosalt </dev/zero 2>/dev/null; }
# A seeded pick of N of the paths read, each line followed by the extension its copy gets.
pick() { sort -u | shuf -n "$1" --random-source=<(seeded_bytes) | sed "s/\$/ $2/"; }

# The seeded sample of one language's files, one "path extension" a line (the copy in the corpus
# gets the extension: libstdc++'s headers have none). C and C++ take equal shares from sources of
# different styles, so that no one library fills the sample.
sample() {
  local kb="-size -${max_kb}k" share=$((files / 4))
  case "$1" in
    c) find /usr -xdev -name '*.c' -type f $kb | pick $((files / 2)) c
       find /usr/include -maxdepth 2 -name '*.h' -type f $kb | pick $((files - files / 2)) c ;;
    cpp) find /usr/include/c++ -type f \( -path '*/bits/*' -o ! -name '*.*' -o -name '*.tcc' \) $kb | pick $share cpp
         find /usr/src /usr/share/doc -xdev \( -name '*.cpp' -o -name '*.cc' \) -type f $kb | pick $share cpp
         { find /usr/include -name '*.hpp' -type f ! -path '*/boost/*' $kb
           find "$root/engine" "$root/semantic" "$root/app" -name '*.cpp' -type f $kb; } | pick $share cpp
         find /usr/include/boost -name '*.hpp' -type f $kb | pick $((files - 3 * share)) cpp ;;
    go) find /usr/share/go-1.19/src -name '*.go' -type f ! -path '*/testdata/*' $kb | pick "$files" go ;;
    rust) find /usr/src/rustc-*/library -name '*.rs' -type f $kb | pick "$files" rs ;;
    java) find "$work/sources/java" -name '*.java' -type f $kb | pick "$files" java ;;
    javascript) find /usr/share/javascript /usr/share/nodejs /usr/lib/node_modules -name '*.js' ! -name '*.min.js' \
                  -type f $kb | pick "$files" js ;;
    typescript) { find "$work/sources/rxjs/src" -name '*.ts' -type f $kb
                  find /usr/share/nodejs/typescript/lib -name '*.d.ts' -type f $kb; } | pick "$files" ts ;;
    python) find /usr/lib/python3.11 -name '*.py' -type f ! -path '*/test/*' ! -path '*/lib2to3/tests/*' $kb |
            pick "$files" py ;;
    dart) find "$root/tests/fixtures/semantic" -name '*.dart' -type f | pick "$files" dart ;;
  esac
}

run_language() {
  local lang="$1" dir="$work/corpus/$1" i=0
  rm -rf "$dir" && mkdir -p "$dir"
  while read -r path ext; do
    i=$((i + 1))
    cp "$path" "$dir/$(printf '%04d' "$i")_$(basename "$path" | tr -c 'A-Za-z0-9_.\n' '_').$ext"
    printf '%s\n' "$path" >> "$dir.sources"
  done < <(sample "$lang")
  PELIDORN_SEMANTIC_CORPUS="$dir" PELIDORN_SEMANTIC_EDITS="$edits" "$test_bin" > "$work/$lang.log" 2>&1 || true
  local line
  line="$(grep -E '^[0-9]+ edits in [0-9]+ files' "$work/$lang.log" | tail -n1)"
  # "<edits> edits in <files> files, <identical> compared as identical (<semantic> compared semantically)"
  echo "$line" | awk -v lang="$lang" '{ printf "%-11s %6s %7s %10s %10s\n", lang, $4, $1, substr($10, 2), $6 }' \
    > "$work/$lang.row"
}

mkdir -p "$work/corpus"
rm -f "$work"/corpus/*.sources "$work"/*.row
running=0
for lang in "${langs[@]}"; do
  run_language "$lang" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done
wait
printf '%-11s %6s %7s %10s %10s\n' language files edits semantic identical
status=0
for lang in "${langs[@]}"; do
  if [ -s "$work/$lang.row" ]; then cat "$work/$lang.row"; else printf '%-11s (no result, see %s)\n' "$lang" "$work/$lang.log"; status=1; fi
  awk '$5 != 0 { exit 1 }' "$work/$lang.row" 2>/dev/null || status=1
done
[ "$status" -eq 0 ] || echo "edits compared as identical are listed in $work/<language>.log" >&2
exit "$status"
