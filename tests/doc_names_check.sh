#!/usr/bin/env bash
# Fails when a guide for developers names, in backticks, a file, folder or function that the
# tree does not have. Arguments: the top of the tree, then the guides to check.
#   `src/movie/PlayFileAssembly.cpp`, `tests/e2e/`  a path (a slash, or a source or guide's
#                                                    name): must exist under the top
#   `PlayFileAssembly::CopyFrame`, `LogMessage`      a name: each part must be a word of the code
#   `./scripts/test.sh --x`, `ctest -R Foo`          a command: its first word, when a path
# Backticked text that is neither (a value, a command string with blanks) is not checked.
set -euo pipefail
top=$1
shift
code=("$top/src" "$top/tests" "$top/bench" "$top/scripts" "$top/cmake" "$top/CMakeLists.txt")

missing=0
report() {
    echo "$1: \`$2\` $3"
    missing=$((missing + 1))
}

is_word() { grep -rqw --include='*.h' --include='*.cpp' --include='*.txt' --include='*.cmake' \
                 --include='*.sh' -e "$1" "${code[@]}"; }

check_path() {
    local guide=$1 token=$2 path=${2%/}
    path=${path#./}
    [[ -e "$top/$path" ]] || report "$guide" "$token" "names no file or folder of the tree"
}

check_name() {
    local guide=$1 token=$2 part
    local name=${token%%(*}
    for part in ${name//::/ }; do
        is_word "$part" || { report "$guide" "$token" "names nothing in the code"; return; }
    done
}

check_token() {
    local guide=$1 token=$2 first
    first=${token%% *}
    if [[ "$token" == *" "* ]]; then
        if [[ "$first" == */* ]]; then check_path "$guide" "$first"; fi
    elif [[ "$token" == */* || "$token" =~ ^[A-Za-z0-9_.-]+\.(md|txt|sh|cmake|h|cpp)$ ||
            "$token" == .clang-tidy ]]; then
        check_path "$guide" "$token"
    elif [[ "$token" =~ ^[A-Za-z_][A-Za-z0-9_]*(::~?[A-Za-z_][A-Za-z0-9_]*)*(\(\))?$ ]]; then
        check_name "$guide" "$token"
    fi
}

for guide in "$@"; do
    [[ -f "$top/$guide" ]] || { report "$guide" "$guide" "is missing"; continue; }
    # Fenced blocks hold pictures and commands, not names.
    while IFS= read -r token; do
        check_token "$guide" "$token"
    done < <(awk '/^```/ { fenced = !fenced; next } !fenced' "$top/$guide" |
             grep -o '`[^`]*`' | tr -d '`' | sort -u)
done

if ((missing > 0)); then
    echo "$missing name(s) in the guides are not in the tree" >&2
    exit 1
fi
echo "every name in the guides is in the tree"
