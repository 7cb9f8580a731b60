#!/usr/bin/env bash
# The owner's program and its window module hold none of the tests' hooks. The tests' build of the
# program holds every name looked for, so a renamed hook cannot slip past this check unseen.
# The names are those of the hooks' environment variables: each is handed whole to getenv at run
# time, so it stays one string in the program at any optimisation level and after strip (a short
# literal such as a file suffix may be written as immediate stores instead).
# Usage: no_test_hooks_test.sh <owner's program> <window module> <tests' build of the program>
set -euo pipefail
owner=$1
module=$2
hooked=$3

hooks=(TESSARI_TEST_PICKER TESSARI_TEST_SAVE TESSARI_TEST_PROVIDER_CA TESSARI_TEST_CLOUDFLARE_HOST
       TESSARI_TEST_BACKBLAZE_HOST)

bad=0
for name in "${hooks[@]}"; do
  if ! grep -qaF -- "$name" "$hooked"; then
    echo "no_test_hooks: the tests' build of the program lacks '$name'; this check looks for the wrong names"
    bad=1
  fi
done
for file in "$owner" "$module"; do
  # Any variable of the tests, and the hooks' namespace (in every symbol of theirs that is left).
  for name in TESSARI_TEST_ test_hooks; do
    if grep -qaF -- "$name" "$file"; then
      echo "no_test_hooks: $file holds '$name'"
      bad=1
    fi
  done
done
if [ "$bad" -ne 0 ]; then exit 1; fi
echo "no_test_hooks: $(basename "$owner") and $(basename "$module") hold no test hook"
