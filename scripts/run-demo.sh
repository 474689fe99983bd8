#!/usr/bin/env bash
# The main job: sets up the machine, builds, and shows a phone's files to any
# FTP client. handset-sim poses as a Samsung SGH-E700 on a pty with a small
# folder of files; HandsetFtpd reaches it through GsmAtBase and the SamsungE700
# plug-in over that serial link, with credentials made up for the run
# (scripts/serve-phone.sh, which serves any simulated phone).
# Interactive runs keep the server up until Enter; others list, check and stop.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh test
# The root and Sounds take no uploads on this phone; the simulated phone keeps
# changes in memory only.
exec bash scripts/serve-phone.sh --profile samsung-e700 --select "SamSung E700" --files sim/data/e700-files
