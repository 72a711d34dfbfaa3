#!/usr/bin/env bash
# Runs one test in a home of its own: HOME, the XDG folders and ht08ctl's record store in a fresh
# folder, so that nothing the test or a program it starts writes reaches the user's files.
# Usage: testhome.sh FOLDER COMMAND [ARGS...]   (FOLDER is emptied first)
set -euo pipefail
root=$1
shift
rm -rf -- "$root"
mkdir -p -- "$root"/{home,config,data,cache,state,runtime}
chmod 700 "$root/runtime"
export HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data \
    XDG_CACHE_HOME=$root/cache XDG_STATE_HOME=$root/state XDG_RUNTIME_DIR=$root/runtime
# The record store by name, so that no machine-wide Records= reaches a production database.
settings="$XDG_CONFIG_HOME/HT08 调试软件 V1.1"
mkdir -p -- "$settings"
printf '[ht08ctl]\nRecords=%s\n' "$root/records.sqlite" >"$settings/HT08 调试软件 V1.1.ini"
exec "$@"
