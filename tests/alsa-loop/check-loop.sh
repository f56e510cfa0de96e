#!/bin/bash
# Runs the veqloop PCM's standalone check with a private ALSA configuration.
#
# Usage: check-loop.sh [MODULE CHECK]
#   MODULE  libasound_module_pcm_veqloop.so
#   CHECK   the veq_alsa_loop_check program
# Without them both are compiled from this folder into a temporary one.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [ $# -ge 2 ]; then
    module="$(realpath "$1")"
    check="$(realpath "$2")"
else
    module="$work/libasound_module_pcm_veqloop.so"
    check="$work/veq_alsa_loop_check"
    cc -std=gnu11 -O2 -Wall -Wextra -fPIC -shared -o "$module" "$here/AlsaLoopPcm.c" $(pkg-config --cflags --libs alsa) -lm
    cc -std=gnu11 -O2 -Wall -Wextra -o "$check" "$here/LoopCheck.c" $(pkg-config --cflags --libs alsa)
fi

# The system's configuration first, for everything else an ALSA program expects to find.
cat > "$work/asound.conf" <<CONF
</usr/share/alsa/alsa.conf>
pcm_type.veqloop { lib "$module" }
pcm.veqloop { type veqloop delay 1000 rate 48000 channels 2 name "veqloop" }
pcm.veqloop_short { type veqloop delay 37 rate 44100 channels 2 name "short" }
CONF

export ALSA_CONFIG_PATH="$work/asound.conf"
export HOME="$work"   # no ~/.asoundrc of the user's
timeout 300 "$check"
