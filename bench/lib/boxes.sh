# The private installs the whole-process benchmarks run: this program with the stand-ins, and
# the peer (syncthingtray supervising syncthing). Sourced; every file lives under the given root.

# A free loopback port.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# tessari_box ROOT BUILD PORT [pass]: the program and the stand-ins in ROOT/install, a set-up
# config with a local store that opens hidden, and private data, profile and runtime folders.
# With "pass" the box is named as the stand-in Pass names it, and a Pass token is put into the
# session's keyring, so that the Pass connector runs beside the server. Run it as
# `tessari_program ROOT` says.
tessari_box() {
  local root=$1 build=$2 port=$3 pass=${4:-}
  mkdir -p "$root/install" "$root/local/Tessari" "$root/profile" "$root/run"
  chmod 700 "$root/run"
  cp "$build/tessari-desktop" "$build/tessari-window.so" "$build"/standins/*.exe "$root/install/"
  python3 - "$BENCH_HERE/../tests/data/config/default.json" "$root" "$port" "$pass" <<'PY'
import json, sys
c = json.load(open(sys.argv[1]))
c["storage"]["provider"] = "local"
c["storage"]["dir"] = sys.argv[2] + "/clips"
c["port"] = int(sys.argv[3])
c["open_hidden"] = True
if sys.argv[4] == "pass":
    c["name"] = "demo-box"
json.dump(c, open(sys.argv[2] + "/local/Tessari/config.json", "w"), indent=2)
PY
  if [ "$pass" = pass ]; then
    printf '%s' tsp_bench0123456789abcdef |
      secret-tool store --label Tessari/pass-token service Tessari username pass-token
  fi
}

# tessari_program ROOT: how measure.py runs the program of `tessari_box ROOT` and tells that it
# started its server (the log line "instance: started").
tessari_program() {
  python3 - "$1" <<'PY'
import json, sys
root = sys.argv[1]
print(json.dumps({
    "argv": [root + "/install/tessari-desktop"],
    "env": {"LOCALAPPDATA": root + "/local", "USERPROFILE": root + "/profile",
            "XDG_RUNTIME_DIR": root + "/run"},
    "started": {"log_line": [root + "/local/Tessari/logs/tessari-app.log", "instance: started"]},
    "clean": root + "/local/Tessari/logs",
}))
PY
}

# peer_box ROOT GUI_PORT LISTEN_PORT: a syncthing home with keys made in advance, bound to
# loopback with discovery, relays, NAT, usage reports and upgrades off (it needs no network),
# and a syncthingtray settings file in ROOT/config that starts syncthing itself with that home
# and connects to it; `peer_program ROOT` says how to run it.
peer_box() {
  local root=$1 gui_port=$2 listen_port=$3
  mkdir -p "$root/config" "$root/home"
  syncthing generate --home="$root/syncthing" --no-default-folder --skip-port-probing >/dev/null 2>&1
  local key
  key=$(python3 -c 'import secrets; print(secrets.token_hex(16))')
  python3 - "$root/syncthing/config.xml" "$gui_port" "$listen_port" "$key" <<'PY'
import sys
import xml.etree.ElementTree as ET
path, gui_port, listen_port, key = sys.argv[1:]
tree = ET.parse(path)
root = tree.getroot()
gui = root.find("gui")
gui.find("address").text = "127.0.0.1:" + gui_port
gui.find("apikey").text = key
options = root.find("options")
def put(name, value):
    element = options.find(name)
    if element is None:
        element = ET.SubElement(options, name)
    element.text = value
for element in options.findall("listenAddress"):
    options.remove(element)
put("listenAddress", "tcp://127.0.0.1:" + listen_port)
for name in ("globalAnnounceEnabled", "localAnnounceEnabled", "relaysEnabled", "natEnabled",
             "startBrowser", "crashReportingEnabled", "restartOnWakeup"):
    put(name, "false")
put("urAccepted", "-1")
put("urSeen", "3")
put("autoUpgradeIntervalH", "0")
tree.write(path)
PY
  cat >"$root/config/syncthingtray.ini" <<INI
[startup]
syncthingAutostart=true
useLibSyncthing=false
syncthingPath=$(command -v syncthing)
syncthingArgs="serve --no-browser --no-restart --home=$root/syncthing --gui-address=127.0.0.1:$gui_port --gui-apikey=$key"

[tray]
connections\\1\\label=bench
connections\\1\\syncthingUrl=http://127.0.0.1:$gui_port
connections\\1\\apiKey=@ByteArray($key)
connections\\1\\autoConnect=true
connections\\size=1
INI
}

# peer_program ROOT: how measure.py runs the peer of `peer_box ROOT` and tells that it started
# its server (its syncthing child has been executed).
peer_program() {
  mkdir -p "$1/run" && chmod 700 "$1/run"
  python3 - "$1" "$(command -v syncthingtray)" "$(command -v syncthing)" <<'PY'
import json, sys
root, tray, server = sys.argv[1:]
print(json.dumps({
    "argv": [tray, "--new-instance"],
    "env": {"XDG_CONFIG_HOME": root + "/config", "HOME": root + "/home",
            "XDG_RUNTIME_DIR": root + "/run"},
    "started": {"child_exe": server},
}))
PY
}
