# Sourced by .ci/run (and usable before ./test.sh by hand): starts a
# PulseAudio server, which proves that one can run here, and exports its
# address in ENDO_TEST_SOUND_SERVER. The sound tests each start a server of
# their own; with the variable set, one that cannot start fails its test
# rather than skipping it. This server's socket and state live in a folder
# of their own (not the desktop's session socket); it takes anonymous
# clients, needs no session bus and runs as root too. A server left by an
# earlier run at the same place is used again.
endo_start_sound_server() {
  local dir="${ENDO_SOUND_SERVER_DIR:-/tmp/endo-sound-server-$(id -u)}"
  local socket="$dir/native"
  mkdir -p "$dir/runtime" "$dir/home" || return 1
  chmod 700 "$dir" "$dir/runtime"
  if ! pactl -s "unix:$socket" info >/dev/null 2>&1; then
    command -v pulseaudio >/dev/null || { echo "start_sound_server: pulseaudio is not installed" >&2; return 1; }
    rm -f "$socket"
    HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" setsid pulseaudio --daemonize=no --exit-idle-time=-1 -n \
      --use-pid-file=no --load="module-native-protocol-unix auth-anonymous=1 socket=$socket" \
      </dev/null >"$dir/server.log" 2>&1 &
    local i
    for i in $(seq 1 300); do
      pactl -s "unix:$socket" info >/dev/null 2>&1 && break
      sleep 0.1
    done
    if ! pactl -s "unix:$socket" info >/dev/null 2>&1; then
      echo "start_sound_server: the sound server did not start:" >&2
      cat "$dir/server.log" >&2
      return 1
    fi
  fi
  export ENDO_TEST_SOUND_SERVER="unix:$socket"
  echo "Sound server for the tests: $ENDO_TEST_SOUND_SERVER"
}
endo_start_sound_server
