#!/usr/bin/env bash
# The owner's program and its window module hold none of the tests' hooks: no name of their
# environment variables, no symbol of theirs. The tests' build of the program holds every one, so
# a renamed hook cannot slip past this check unseen.
# Usage: no_test_hooks_test.sh <owner's program> <window module> <tests' build of the program>
set -euo pipefail
owner=$1
module=$2
hooked=$3

# Texts only the hooks have: their variables, their namespace (in every symbol of theirs) and the
# file a scripted dialog writes its requests to.
hooks=(TESSARI_TEST_PICKER TESSARI_TEST_SAVE TESSARI_TEST_PROVIDER_CA TESSARI_TEST_CLOUDFLARE_HOST
       TESSARI_TEST_BACKBLAZE_HOST test_hooks .asked)

bad=0
for name in "${hooks[@]}"; do
  if ! grep -qaF -- "$name" "$hooked"; then
    echo "no_test_hooks: the tests' build of the program lacks '$name'; this check looks for the wrong names"
    bad=1
  fi
  for file in "$owner" "$module"; do
    if grep -qaF -- "$name" "$file"; then
      echo "no_test_hooks: $file holds '$name'"
      bad=1
    fi
  done
done
# Any other variable of the tests.
for file in "$owner" "$module"; do
  if grep -qaF -- TESSARI_TEST_ "$file"; then
    echo "no_test_hooks: $file holds a TESSARI_TEST_ name"
    bad=1
  fi
done
if [ "$bad" -ne 0 ]; then exit 1; fi
echo "no_test_hooks: $(basename "$owner") and $(basename "$module") hold no test hook"
