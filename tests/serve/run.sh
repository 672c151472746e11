#!/usr/bin/env bash
# The API tests of scalectl serve: run.sh SCALECTL SCALESIM.
# Exit 77 (skipped) where no python3 has what the tests import.
set -euo pipefail
cd "$(dirname "$0")"
for python in /usr/bin/python3 python3; do
  if "$python" -c "import pytest, jsonschema, yaml, requests" 2>/dev/null; then
    SCALECTL=$1 SCALESIM=$2 exec "$python" -m pytest -q -p no:cacheprovider .
  fi
done
echo "skipped: no python3 with pytest, jsonschema, yaml and requests (scripts/install-deps.sh)"
exit 77
