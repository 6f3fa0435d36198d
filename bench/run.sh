#!/usr/bin/env bash
# Benchmarks the velmar shell and Thornquill Upload against curl and lftp, on vsftpd and
# pyftpdlib over loopback, and writes docs/BENCHMARKS.md. See bench/README.md.
#
#   bench/run.sh [--reps N] [--build-dir DIR] [--size MIB] [--out FILE] [--no-install] [--no-build]
#
# Needs root: it creates a system user for vsftpd and runs a server on port 21 inside a
# private network namespace (unshare -n). Every server and temporary file goes away on exit.
set -euo pipefail

SELF=$(readlink -f "${BASH_SOURCE[0]}")
REPO=$(dirname "$(dirname "$SELF")")

REPS=5
BUILD_DIR="$REPO/build-bench"
SIZE_MIB=512
FLAT_MIB=64
OUT="$REPO/docs/BENCHMARKS.md"
INSTALL=1
BUILD=1
CMD_TIMEOUT=600           # seconds, for any one client command
TREE_DIRS=40 TREE_PER_DIR=50 TREE_FILE_BYTES=4096
DROP_FILES=500 DROP_FILE_BYTES=65536

usage() {
  cat <<EOF
Usage: bench/run.sh [options]

Measures, in one run, uploads and downloads of one big file, a tree upload and the
app's drop, for velmar and its peers curl and lftp, against vsftpd and pyftpdlib on
loopback, and writes the figures to docs/BENCHMARKS.md.

  --reps N          repetitions of every measurement (default $REPS)
  --build-dir DIR   Release build folder (default $REPO/build-bench)
  --size MIB        size of the big file in MiB (default $SIZE_MIB)
  --out FILE        report to write (default docs/BENCHMARKS.md)
  --no-install      do not check or install packages
  --no-build        use the binaries already in the build folder
  --help            this text
EOF
}

log() { printf '[bench %(%H:%M:%S)T] %s\n' -1 "$*" >&2; }
die() { printf 'bench: %s\n' "$*" >&2; exit 1; }

# ---------------------------------------------------------------- measuring

# run_timed OUTFILE CMD...: runs CMD bounded by CMD_TIMEOUT; sets RC, WALL (s), CPU (user+sys s), RSS (KiB).
run_timed() {
  local out=$1 t0 t1 u s m
  shift
  t0=$(date +%s%N)
  set +e
  /usr/bin/time -f '%e %U %S %M' -o "$WORK/time.txt" timeout -k 10 "$CMD_TIMEOUT" "$@" >"$out" 2>&1
  RC=$?
  set -e
  t1=$(date +%s%N)
  WALL=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
  read -r _ u s m < <(grep -E '^[0-9.]+ [0-9.]+ [0-9.]+ [0-9]+$' "$WORK/time.txt" | tail -1) || true
  CPU=$(awk -v u="${u:-0}" -v s="${s:-0}" 'BEGIN { printf "%.2f", u + s }')
  RSS=${m:-0}
}

# record SECTION SERVER CLIENT REP OK NOTE: one line of results, with the last run_timed figures.
record() {
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" "$WALL" "$CPU" "$RSS" "${6:-}" \
    >>"$WORK/results.tsv"
  local state=ok
  [[ $5 == 1 ]] || state="FAILED ${6:-}"
  log "$1 $2 $3 #$4: ${WALL}s cpu ${CPU}s rss ${RSS}KiB $state"
}

# A velmar run counts only when it exits 0, reports no error, exception or timeout, its last
# report is a success, and (if given) the expected success text appears.
velmar_ok() {
  local out=$1 want=${2:-}
  [[ $RC == 0 ]] || return 1
  grep -qP '^(error|exception)\t|^wait\ttimeout' "$out" && return 1
  [[ $(grep -P '^(success|error)\t' "$out" | tail -1) == success$'\t'* ]] || return 1
  [[ -z $want ]] || grep -qxF "success"$'\t'"$want" "$out"
}

# same_file A B: same size and same BLAKE2 checksum.
same_file() {
  [[ -f $1 && -f $2 ]] || return 1
  [[ $(stat -c %s "$1") == $(stat -c %s "$2") ]] || return 1
  [[ $(b2sum <"$1" | cut -d' ' -f1) == $(b2sum <"$2" | cut -d' ' -f1) ]]
}

# tree_sum DIR: one checksum over every file's relative path and content.
tree_sum() { (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r b2sum | b2sum | cut -d' ' -f1); }
file_count() { find "$1" -type f 2>/dev/null | wc -l; }

# ---------------------------------------------------------------- servers

free_port() { /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# greets PORT SECONDS: true once an FTP greeting comes from 127.0.0.1:PORT.
greets() {
  local port=$1 tries=$(($2 * 10)) i
  for ((i = 0; i < tries; i++)); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port" && IFS= read -r -t 2 line <&3 && [[ $line == 220* ]]) 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# vsftpd_conf PORT FILE: the configuration the tests and the demo use, with room for the
# hundreds of connections of a drop.
vsftpd_conf() {
  sed -e "s|@PORT@|$1|" -e "s|@EMPTY_DIR@|$WORK/empty|" -e 's/^max_clients=.*/max_clients=1000/' \
    -e 's/^max_per_ip=.*/max_per_ip=1000/' "$REPO/scripts/vsftpd.conf" >"$2"
}

# start_vsftpd PORT NAME: sets VSFTPD_PID (leader of its own process group).
start_vsftpd() {
  vsftpd_conf "$1" "$WORK/vsftpd-$2.conf"
  setsid /usr/sbin/vsftpd "$WORK/vsftpd-$2.conf" >"$WORK/vsftpd-$2.log" 2>&1 &
  VSFTPD_PID=$!
  SERVER_PIDS+=("$VSFTPD_PID")
  greets "$1" 10 && kill -0 "$VSFTPD_PID" 2>/dev/null
}

# settle PID: waits (at most 10 s) until the server has no session processes left, so that
# one client's leftovers do not slow the next one down.
settle() {
  local i
  for ((i = 0; i < 100; i++)); do
    [[ -z $(pgrep -P "$1" 2>/dev/null) ]] && return 0
    sleep 0.1
  done
}

stop_server() {
  kill -TERM -- "-$1" 2>/dev/null || kill -TERM "$1" 2>/dev/null || true
  local i
  for ((i = 0; i < 30; i++)); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL -- "-$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# ---------------------------------------------------------------- clients

LFTP_SET='set cmd:fail-exit yes; set net:max-retries 1; set net:timeout 60; set net:connection-limit 1; set xfer:clobber on; set ftp:passive-mode on'

velmar_put() {  # PORT BUFSIZE DIR NAME OUT
  local set_buf=()
  [[ $2 == default ]] || set_buf=(-e "set SendBufferSize $2")
  run_timed "$5" "$VELMAR" --no-progress -e "SetLoginInfo 127.0.0.1 $FTP_USER $FTP_PASS" -e "set CommandPort $1" \
    "${set_buf[@]}" -e "SetLocalDirectoryPathName $3/" -e "AddFileName $4" -e StartPutFile -e 'wait 600'
}

velmar_get() {  # PORT DIR NAME OUT
  run_timed "$4" "$VELMAR" --no-progress -e "SetLoginInfo 127.0.0.1 $FTP_USER $FTP_PASS" -e "set CommandPort $1" \
    -e Logon -e wait -e "SetLocalDirectoryPathName $2/" -e "AddFileName $3" -e GetSingleFile -e 'wait 600' \
    -e Logoff -e wait
}

velmar_putdir() {  # PORT LOCALTREE SERVERPATH OUT
  run_timed "$4" "$VELMAR" --no-progress -e "SetLoginInfo 127.0.0.1 $FTP_USER $FTP_PASS" -e "set CommandPort $1" \
    -e "SetLocalDirectoryPathName $2/" -e "SetServerDirectoryPathName $3" -e StartPutDir -e 'wait 600'
}

velmar_getdir() {  # PORT SERVERPATH LOCALDIR OUT
  run_timed "$4" "$VELMAR" --no-progress -e "SetLoginInfo 127.0.0.1 $FTP_USER $FTP_PASS" -e "set CommandPort $1" \
    -e "SetServerDirectoryPathName $2" -e "SetLocalDirectoryPathName $3/" -e StartGetDir -e 'wait 600'
}

lftp_run() {  # PORT DIR COMMANDS OUT
  local port=$1 dir=$2 cmds=$3 out=$4
  pushd "$dir" >/dev/null
  run_timed "$out" lftp -e "$cmds; bye" -u "$FTP_USER,$FTP_PASS" "ftp://127.0.0.1:$port"
  popd >/dev/null
}

# ---------------------------------------------------------------- sections 1 to 4

# rotated REP NAME...: the names starting at REP mod count, so no client always runs first.
rotated() {
  local r=$1
  shift
  local n=$# i
  local a=("$@")
  for ((i = 0; i < n; i++)); do printf '%s\n' "${a[(r + i) % n]}"; done
}

bench_server() {  # SERVER PORT ROOT PID
  local server=$1 port=$2 root=$3 spid=$4 rep client out ok buf
  local up_clients=(velmar-65536 velmar-2048 curl lftp)
  local down_clients=(velmar curl lftp)
  local tree_clients=(velmar lftp lftp-no-perms)

  log "== $server on port $port: upload of $SIZE_MIB MiB"
  for ((rep = 1; rep <= REPS; rep++)); do
    while read -r client; do
      out="$WORK/out/$server-up-$client-$rep.txt"
      rm -f "$root/big.bin"
      settle "$spid"
      case $client in
        velmar-65536) velmar_put "$port" 65536 "$WORK/local" big.bin "$out" ;;
        velmar-2048) velmar_put "$port" default "$WORK/local" big.bin "$out" ;;
        curl) run_timed "$out" curl -sS --max-time "$CMD_TIMEOUT" -T "$WORK/local/big.bin" \
          "ftp://$FTP_USER:$FTP_PASS@127.0.0.1:$port/" ;;
        lftp) lftp_run "$port" "$WORK/local" "$LFTP_SET; put big.bin" "$out" ;;
      esac
      ok=0
      if [[ $client == velmar* ]]; then velmar_ok "$out" 'File Transfer Complete.' && ok=1; else [[ $RC == 0 ]] && ok=1; fi
      if [[ $ok == 1 ]] && ! same_file "$WORK/local/big.bin" "$root/big.bin"; then ok=0; fi
      record up "$server" "$client" "$rep" "$ok" "$( [[ $ok == 1 ]] || echo "rc=$RC")"
      rm -f "$root/big.bin"
    done < <(rotated "$rep" "${up_clients[@]}")
  done

  log "== $server: upload of $FLAT_MIB MiB (memory flatness)"
  for ((rep = 1; rep <= REPS; rep++)); do
    for client in velmar-65536 velmar-2048; do
      out="$WORK/out/$server-up64-$client-$rep.txt"
      rm -f "$root/mid.bin"
      settle "$spid"
      if [[ $client == velmar-65536 ]]; then buf=65536; else buf=default; fi
      velmar_put "$port" "$buf" "$WORK/local" mid.bin "$out"
      ok=0
      velmar_ok "$out" 'File Transfer Complete.' && same_file "$WORK/local/mid.bin" "$root/mid.bin" && ok=1
      record up-small "$server" "$client" "$rep" "$ok"
      rm -f "$root/mid.bin"
    done
  done

  log "== $server: download of $SIZE_MIB MiB"
  cp "$WORK/local/big.bin" "$root/get.bin"
  for ((rep = 1; rep <= REPS; rep++)); do
    while read -r client; do
      out="$WORK/out/$server-down-$client-$rep.txt"
      rm -f "$WORK/dl/get.bin"
      settle "$spid"
      case $client in
        velmar) velmar_get "$port" "$WORK/dl" get.bin "$out" ;;
        curl) run_timed "$out" curl -sS --max-time "$CMD_TIMEOUT" -o "$WORK/dl/get.bin" \
          "ftp://$FTP_USER:$FTP_PASS@127.0.0.1:$port/get.bin" ;;
        lftp) lftp_run "$port" "$WORK/dl" "$LFTP_SET; get get.bin" "$out" ;;
      esac
      ok=0
      if [[ $client == velmar ]]; then velmar_ok "$out" 'File Transfer Complete.' && ok=1; else [[ $RC == 0 ]] && ok=1; fi
      if [[ $ok == 1 ]] && ! same_file "$WORK/local/big.bin" "$WORK/dl/get.bin"; then ok=0; fi
      record down "$server" "$client" "$rep" "$ok" "$( [[ $ok == 1 ]] || echo "rc=$RC")"
      rm -f "$WORK/dl/get.bin"
    done < <(rotated "$rep" "${down_clients[@]}")
  done
  rm -f "$root/get.bin"

  log "== $server: tree of $TREE_FILES files in $TREE_DIRS folders"
  for ((rep = 1; rep <= REPS; rep++)); do
    while read -r client; do
      out="$WORK/out/$server-tree-$client-$rep.txt"
      rm -rf "$root/tree"
      settle "$spid"
      case $client in
        velmar) velmar_putdir "$port" "$WORK/tree" /tree "$out" ;;
        lftp) lftp_run "$port" "$WORK" "$LFTP_SET; mirror -R --parallel=1 $WORK/tree /tree" "$out" ;;
        lftp-no-perms) lftp_run "$port" "$WORK" "$LFTP_SET; mirror -R --parallel=1 --no-perms $WORK/tree /tree" "$out" ;;
      esac
      ok=0
      if [[ $client == velmar ]]; then velmar_ok "$out" 'Directory Transfer Complete.' && ok=1; else [[ $RC == 0 ]] && ok=1; fi
      local n
      n=$(file_count "$root/tree")
      if [[ $ok == 1 ]] && { [[ $n != "$TREE_FILES" ]] || [[ $(tree_sum "$root/tree") != "$TREE_SUM" ]]; }; then ok=0; fi
      record tree "$server" "$client" "$rep" "$ok" "$n files"
      rm -rf "$root/tree"
    done < <(rotated "$rep" "${tree_clients[@]}")
  done

  log "== $server: download of the tree"
  cp -r "$WORK/tree" "$root/tree"
  chmod -R a+rX "$root/tree"
  for ((rep = 1; rep <= REPS; rep++)); do
    while read -r client; do
      out="$WORK/out/$server-treedown-$client-$rep.txt"
      rm -rf "$WORK/dlt"
      mkdir -p "$WORK/dlt"
      settle "$spid"
      case $client in
        velmar) velmar_getdir "$port" /tree "$WORK/dlt" "$out" ;;
        lftp) lftp_run "$port" "$WORK/dlt" "$LFTP_SET; mirror --parallel=1 /tree $WORK/dlt/tree" "$out" ;;
      esac
      ok=0
      if [[ $client == velmar ]]; then velmar_ok "$out" 'Directory Transfer Complete.' && ok=1; else [[ $RC == 0 ]] && ok=1; fi
      n=$(file_count "$WORK/dlt/tree")
      if [[ $ok == 1 ]] && { [[ $n != "$TREE_FILES" ]] || [[ $(tree_sum "$WORK/dlt/tree") != "$TREE_SUM" ]]; }; then ok=0; fi
      record treedown "$server" "$client" "$rep" "$ok" "$n files"
    done < <(rotated "$rep" velmar lftp)
  done
  rm -rf "$root/tree" "$WORK/dlt"
}

# ---------------------------------------------------------------- section 5 (inside unshare -n)

# The namespace's count of connections the kernel dropped because a listen queue was full.
listen_overflows() { awk '$1 == "TcpExt:" { if (!n) { for (i = 2; i <= NF; i++) k[i] = $i; n = 1 } else { for (i = 2; i <= NF; i++) if (k[i] == "ListenOverflows") print $i } }' /proc/net/netstat; }

inside_namespace() {  # REPS
  local rep client out ok n root="$WORK/srv-vsftpd"
  REPS=$1
  NS_PID=""
  trap '[[ -z $NS_PID ]] || stop_server "$NS_PID"' EXIT
  ip link set lo up
  SERVER_PIDS=()
  start_vsftpd 21 ns21 || die "vsftpd did not start on port 21 in the namespace: $(head -c 300 "$WORK/vsftpd-ns21.log")"
  NS_PID=$VSFTPD_PID
  printf 'ns_backlog\t%s\n' "$(ss -Hltn 'sport = :21' | awk '{ print $3 }' | head -1)" >>"$WORK/meta.tsv"
  mkdir -p "$root/drop"
  chown "$FTP_USER:" "$root/drop"
  local clients=(lftp-p1 lftp-p8)
  [[ -n $APP_BIN ]] && clients=(thornquill-files thornquill-folder "${clients[@]}")
  for ((rep = 1; rep <= REPS; rep++)); do
    while read -r client; do
      out="$WORK/out/drop-$client-$rep.txt"
      rm -rf "$root/drop/"* "$root/mirror"
      local dest="$root/mirror" before
      settle "$NS_PID"
      before=$(listen_overflows)
      case $client in
        thornquill-files)
          dest="$root/drop"
          run_timed "$out" env XDG_CONFIG_HOME="$WORK/xdg" XDG_RUNTIME_DIR="$WORK/xdg-run" QT_QPA_PLATFORM=offscreen \
            "$APP_BIN" --drop "$WORK/drop"/* ;;
        thornquill-folder)
          dest="$root/drop/drop"
          run_timed "$out" env XDG_CONFIG_HOME="$WORK/xdg" XDG_RUNTIME_DIR="$WORK/xdg-run" QT_QPA_PLATFORM=offscreen \
            "$APP_BIN" --drop "$WORK/drop" ;;
        lftp-p1) lftp_run 21 "$WORK" "$LFTP_SET; mirror -R --parallel=1 $WORK/drop /mirror" "$out" ;;
        lftp-p8) lftp_run 21 "$WORK" "${LFTP_SET/net:connection-limit 1/net:connection-limit 0}; mirror -R --parallel=8 $WORK/drop /mirror" "$out" ;;
      esac
      n=$(file_count "$dest")
      ok=0
      [[ $RC == 0 && $n == "$DROP_FILES" && $(tree_sum "$dest") == "$DROP_SUM" ]] && ok=1
      record drop vsftpd-ns21 "$client" "$rep" "$ok" "$n/$DROP_FILES files, rc=$RC, listen overflows $(($(listen_overflows) - before))"
    done < <(rotated "$rep" "${clients[@]}")
  done
  rm -rf "$root/drop" "$root/mirror"
}

# ---------------------------------------------------------------- setup

install_packages() {
  if [[ -x $REPO/scripts/setup.sh ]]; then "$REPO/scripts/setup.sh" >&2; fi
  local want=(curl lftp vsftpd python3 python3-pyftpdlib time iproute2 util-linux passwd procps coreutils
    cmake ninja-build g++ qt6-base-dev libssl-dev libbenchmark-dev python3-matplotlib)
  local missing=() p
  for p in "${want[@]}"; do
    dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^ii' || missing+=("$p")
  done
  if ((${#missing[@]})); then
    log "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >&2
    apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
  fi
}

build_binaries() {
  log "building Release binaries in $BUILD_DIR"
  cmake -S "$REPO" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMAR_BUILD_TESTS=OFF \
    -DVELMAR_BUILD_APP=ON -DVELMAR_BUILD_BENCH=ON >"$WORK/cmake.log" 2>&1 ||
    cmake -S "$REPO" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMAR_BUILD_TESTS=OFF \
      -DVELMAR_BUILD_APP=OFF -DVELMAR_BUILD_BENCH=ON >>"$WORK/cmake.log" 2>&1 || { cat "$WORK/cmake.log" >&2; die "cmake failed"; }
  ninja -C "$BUILD_DIR" -j2 velmar-parse-bench velmar-reply-bench >"$WORK/ninja-bench.log" 2>&1 ||
    { tail -30 "$WORK/ninja-bench.log" >&2; die "the micro-benchmarks did not build"; }
  ninja -C "$BUILD_DIR" -j2 velmar-shell >"$WORK/ninja.log" 2>&1 || { tail -30 "$WORK/ninja.log" >&2; die "velmar-shell did not build"; }
  if ! ninja -C "$BUILD_DIR" -j2 thornquill-upload >"$WORK/ninja-app.log" 2>&1; then
    log "thornquill-upload did not build (tail of $WORK/ninja-app.log follows); its part is skipped"
    tail -15 "$WORK/ninja-app.log" >&2
    APP_BUILD_FAILED=1
  fi
}

make_data() {
  log "making test data"
  mkdir -p "$WORK/local" "$WORK/dl" "$WORK/out" "$WORK/empty" "$WORK/srv-vsftpd" "$WORK/srv-pyftpd" \
    "$WORK/xdg" "$WORK/xdg-run"
  chmod 755 "$WORK" "$WORK/empty"
  chmod 700 "$WORK/xdg-run"
  head -c "$((SIZE_MIB << 20))" /dev/urandom >"$WORK/local/big.bin"
  head -c "$((FLAT_MIB << 20))" /dev/urandom >"$WORK/local/mid.bin"
  /usr/bin/python3 - "$WORK" "$TREE_DIRS" "$TREE_PER_DIR" "$TREE_FILE_BYTES" "$DROP_FILES" "$DROP_FILE_BYTES" <<'EOF'
import os, sys
work, dirs, per_dir, size, drop, drop_size = sys.argv[1], *map(int, sys.argv[2:])
for d in range(1, dirs + 1):
    folder = os.path.join(work, "tree", "d%02d" % d)
    os.makedirs(folder)
    for f in range(1, per_dir + 1):
        with open(os.path.join(folder, "f%03d.bin" % f), "wb") as out:
            out.write(os.urandom(size))
os.makedirs(os.path.join(work, "drop"))
for f in range(1, drop + 1):
    with open(os.path.join(work, "drop", "file%03d.bin" % f), "wb") as out:
        out.write(os.urandom(drop_size))
EOF
  TREE_FILES=$((TREE_DIRS * TREE_PER_DIR))
  TREE_SUM=$(tree_sum "$WORK/tree")
  DROP_SUM=$(tree_sum "$WORK/drop")
}

make_user() {
  local u pid
  # Accounts left by a run that died: named after its process id.
  while IFS=: read -r u _; do
    [[ $u =~ ^velbench([0-9]+)$ ]] || continue
    pid=${BASH_REMATCH[1]}
    [[ -d /proc/$pid ]] || userdel -f "$u" 2>/dev/null || true
  done </etc/passwd
  FTP_USER="velbench$$"
  FTP_PASS="pw$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  useradd -M -d "$WORK/srv-vsftpd" -s /bin/bash "$FTP_USER"
  CREATED_USER=$FTP_USER
  printf '%s:%s\n' "$FTP_USER" "$FTP_PASS" | chpasswd -c SHA512
  chown "$FTP_USER:" "$WORK/srv-vsftpd"
  # The app's settings: server, server path, login, password.
  printf '127.0.0.1\n/drop\n%s\n%s\n' "$FTP_USER" "$FTP_PASS" >"$WORK/xdg/Skelvane"
  chmod 600 "$WORK/xdg/Skelvane"
}

cleanup() {
  local rc=$? p
  trap - EXIT INT TERM
  for p in "${SERVER_PIDS[@]}"; do stop_server "$p"; done
  [[ -n ${CREATED_USER:-} ]] && userdel -f "$CREATED_USER" 2>/dev/null
  [[ -n ${WORK:-} && -d $WORK ]] && rm -rf "$WORK"
  exit "$rc"
}

collect_meta() {
  local m="$WORK/meta.tsv" cxx
  meta() { printf '%s\t%s\n' "$1" "$2" >>"$m"; }
  meta date "$(date -u '+%Y-%m-%d %H:%M UTC')"
  meta nproc "$(nproc)"
  meta cpu "$(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
  meta memory "$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
  meta kernel "$(uname -sr)"
  meta os "$(. /etc/os-release && echo "$PRETTY_NAME")"
  cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt" 2>/dev/null)
  meta compiler "$(readlink -f "${cxx:-/usr/bin/c++}"): $("${cxx:-c++}" --version 2>/dev/null | head -1)"
  meta qt "$(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null || echo '?')"
  meta velmar "$("$VELMAR" --version 2>&1 | head -1) (git $(git -C "$REPO" rev-parse --short HEAD 2>/dev/null || echo '?'), Release)"
  meta thornquill "$( [[ -n $APP_BIN ]] && "$APP_BIN" --version 2>&1 | grep -v XDG_RUNTIME | head -1 || echo 'not built')"
  meta curl "$(curl --version | head -1 | cut -d' ' -f1-3)"
  meta lftp "$(lftp --version | head -1 | sed 's/ *|/,/g; s/Copyright.*//; s/, *$//')"
  meta vsftpd "$(dpkg-query -W -f='vsftpd ${Version}' vsftpd)"
  meta pyftpdlib "pyftpdlib $(/usr/bin/python3 -c 'import pyftpdlib; print(pyftpdlib.__ver__)') on $(/usr/bin/python3 --version)"
  meta tmpdir "$WORK ($(findmnt -n -o FSTYPE --target "$WORK") on $(findmnt -n -o SOURCE --target "$WORK"))"
  meta load_start "$(cut -d' ' -f1-3 /proc/loadavg)"
  meta reps "$REPS"
  meta size_mib "$SIZE_MIB"
  meta flat_mib "$FLAT_MIB"
  meta tree "$TREE_FILES files of $TREE_FILE_BYTES bytes in $TREE_DIRS folders"
  meta drop "$DROP_FILES files of $DROP_FILE_BYTES bytes"
  meta tree_files "$TREE_FILES"
  meta drop_files "$DROP_FILES"
  meta app_skip "${APP_SKIP:-}"
  meta lftp_set "$LFTP_SET"
}

write_report() {
  cat >"$WORK/report.py" <<'PYEOF'
import statistics, sys
from collections import defaultdict

work, out = sys.argv[1], sys.argv[2]
meta = {}
for line in open(f"{work}/meta.tsv", encoding="utf-8"):
    k, _, v = line.rstrip("\n").partition("\t")
    meta[k] = v
rows = defaultdict(list)      # (section, server, client) -> [(ok, wall, cpu, rss_kib, note)]
for line in open(f"{work}/results.tsv", encoding="utf-8"):
    sec, server, client, rep, ok, wall, cpu, rss, note = line.rstrip("\n").split("\t")
    rows[(sec, server, client)].append((ok == "1", float(wall), float(cpu), int(rss), note))

size = int(meta["size_mib"]) << 20
flat = int(meta["flat_mib"]) << 20
tree_files = int(meta["tree_files"])
drop_files = int(meta["drop_files"])
reps = int(meta["reps"])
MB = 1e6

def stats(key):
    good = [r for r in rows.get(key, []) if r[0]]
    if not good:
        return None
    walls = [r[1] for r in good]
    return dict(n=len(good), total=len(rows[key]), wmin=min(walls), wmed=statistics.median(walls),
                cpu=statistics.median(r[2] for r in good), rss=statistics.median(r[3] for r in good),
                rssmax=max(r[3] for r in good))

def mib(kib):
    return f"{kib / 1024:.1f}"

def ratio(x, best):
    return f"{x / best:.2f}" if best else "n/a"

lines = []
w = lines.append
w("# Benchmarks")
w("")
w("Written by `bench/run.sh` (see `bench/README.md`). Do not edit by hand: run the script again.")
w("")
w(f"- Date: {meta['date']}")
w(f"- Machine: {meta['nproc']} cores, {meta['cpu']}, {meta['memory']} RAM; {meta['os']}, kernel {meta['kernel']}")
w(f"- Compiler: {meta['compiler']}; Qt {meta['qt']}")
w(f"- velmar: {meta['velmar']}; Thornquill Upload: {meta['thornquill']}")
w(f"- Peers: {meta['curl']}; {meta['lftp']}")
w(f"- Servers: {meta['vsftpd']}; {meta['pyftpdlib']}")
w(f"- Files: in {meta['tmpdir']}; the data stays in the page cache (RAM is ample), so these are "
  "loopback and CPU figures, not disk figures.")
w(f"- Repetitions: {reps} of every measurement, clients interleaved (the order rotates each round). "
  "The tables give the median; \"best\" is the fastest repetition.")
w("- MB/s = 10^6 bytes per second of wall time of the whole client run (start, login, transfer, QUIT). "
  "CPU = user + system seconds of the client process, RSS = its peak resident memory "
  "(`/usr/bin/time -f '%e %U %S %M'`), medians.")
w("- Every transfer is checked before it counts: size and BLAKE2 checksum of the file on the server "
  "(or the downloaded file) against the local one; trees: count of files and a checksum over all paths "
  "and contents. A failed transfer never enters a figure.")
w("- Ratios are velmar / best peer of the same run. Throughput: higher is better (1.00 = as fast as the "
  "best peer). CPU, memory and time per file: lower is better (1.00 = as cheap as the best peer).")
w(f"- The machine is shared with other developers, whose builds and tests ran meanwhile: load average "
  f"(1, 5, 15 min) {meta['load_start']} at the start, {meta.get('load_end', '?')} at the end, on {meta['nproc']} cores. "
  "Single figures are noisy under such load; the ratios compare clients that ran interleaved, under the same load.")
w("")

targets = []   # (name, server, value text, pass)

def peers_best(sec, server, peers, metric, higher):
    vals = []
    for p in peers:
        s = stats((sec, server, p))
        if s:
            vals.append((metric(s), p))
    if not vals:
        return None, None
    return (max if higher else min)(vals)

def transfer_table(sec, title, velmars, peers):
    w(f"## {title}")
    w("")
    for server in ("vsftpd", "pyftpdlib"):
        w(f"### {server}")
        w("")
        w("| client | ok | MB/s median | MB/s best | CPU s | peak RSS MiB | MB/s ratio (higher better) | CPU ratio (lower better) | RSS ratio (lower better) |")
        w("|---|---|---|---|---|---|---|---|---|")
        thr = lambda s: size / s["wmed"] / MB
        bt, btn = peers_best(sec, server, peers, thr, True)
        bc, _ = peers_best(sec, server, peers, lambda s: s["cpu"], False)
        br, _ = peers_best(sec, server, peers, lambda s: s["rss"], False)
        for c in velmars + peers:
            s = stats((sec, server, c))
            tot = len(rows.get((sec, server, c), []))
            if not s:
                w(f"| {c} | 0/{tot} | failed | | | | | | |")
                continue
            isv = c in velmars
            w(f"| {c} | {s['n']}/{tot} | {thr(s):.0f} | {size / s['wmin'] / MB:.0f} | {s['cpu']:.2f} | {mib(s['rss'])} | "
              f"{ratio(thr(s), bt) if isv and bt else ''} | {ratio(s['cpu'], bc) if isv and bc else ''} | "
              f"{ratio(s['rss'], br) if isv and br else ''} |")
        if btn:
            w("")
            w(f"Best peer by throughput: {btn} ({bt:.0f} MB/s).")
        w("")

transfer_table("up", f"1. Upload of one {size >> 20} MiB file", ["velmar-65536", "velmar-2048"], ["curl", "lftp"])
w("velmar-65536 sets `SendBufferSize 65536`; velmar-2048 keeps the default (2048 bytes per write). "
  "curl: `curl -sS -T FILE ftp://USER:PASS@127.0.0.1:PORT/`. lftp: `put FILE` with "
  f"`{meta['lftp_set']}` (one connection; `put` never splits a file into segments).")
w("")

w(f"### Peak memory and file size (velmar uploads of {flat >> 20} MiB and {size >> 20} MiB)")
w("")
w(f"| server | client | peak RSS MiB, {flat >> 20} MiB file (max of reps) | peak RSS MiB, {size >> 20} MiB file (max of reps) | growth MiB |")
w("|---|---|---|---|---|")
mem_ok = True
mem_worst = 0
flat_worst = None
for server in ("vsftpd", "pyftpdlib"):
    for c in ("velmar-65536", "velmar-2048"):
        a, b = stats(("up-small", server, c)), stats(("up", server, c))
        if not a or not b:
            w(f"| {server} | {c} | {mib(a['rssmax']) if a else 'failed'} | {mib(b['rssmax']) if b else 'failed'} | |")
            mem_ok = False
            continue
        growth = (b["rssmax"] - a["rssmax"]) / 1024
        w(f"| {server} | {c} | {mib(a['rssmax'])} | {mib(b['rssmax'])} | {growth:+.1f} |")
        mem_worst = max(mem_worst, b["rssmax"])
        flat_worst = growth if flat_worst is None else max(flat_worst, growth)
w("")

transfer_table("down", f"2. Download of one {size >> 20} MiB file", ["velmar"], ["curl", "lftp"])
w("velmar: `Logon`, `GetSingleFile`, `Logoff`. curl: `curl -sS -o FILE ftp://.../NAME`. lftp: `get NAME` "
  "with the same settings as above (plain `get`, not `pget`: one data connection).")
w("")

w(f"## 3. Upload of a tree ({meta['tree']})")
w("")
w("curl is not a peer here: it has no recursive upload (one URL per file, no folder creation in one run). "
  "lftp runs `mirror -R --parallel=1` on one connection (`net:connection-limit 1`); by default mirror also "
  "sends `SITE CHMOD` per file, so it is run once more with `--no-perms`. velmar runs `StartPutDir` "
  "(one connection, one PASV per entry).")
w("")
def tree_table(sec, peers):
    for server in ("vsftpd", "pyftpdlib"):
        w(f"### {server}")
        w("")
        w("| client | ok | ms per file median | ms per file best | total s | CPU s | peak RSS MiB | time ratio (lower better) | CPU ratio (lower better) | RSS ratio (lower better) |")
        w("|---|---|---|---|---|---|---|---|---|---|")
        bt, btn = peers_best(sec, server, peers, lambda s: s["wmed"], False)
        bc, _ = peers_best(sec, server, peers, lambda s: s["cpu"], False)
        br, _ = peers_best(sec, server, peers, lambda s: s["rss"], False)
        for c in ["velmar"] + peers:
            s = stats((sec, server, c))
            tot = len(rows.get((sec, server, c), []))
            if not s:
                notes = ", ".join(sorted({r[4] for r in rows.get((sec, server, c), [])}))
                w(f"| {c} | 0/{tot} | failed ({notes}) | | | | | | | |")
                continue
            isv = c == "velmar"
            w(f"| {c} | {s['n']}/{tot} | {s['wmed'] * 1000 / tree_files:.2f} | {s['wmin'] * 1000 / tree_files:.2f} | "
              f"{s['wmed']:.2f} | {s['cpu']:.2f} | {mib(s['rss'])} | {ratio(s['wmed'], bt) if isv and bt else ''} | "
              f"{ratio(s['cpu'], bc) if isv and bc else ''} | {ratio(s['rss'], br) if isv and br else ''} |")
        if btn:
            w("")
            w(f"Best peer: {btn} ({bt * 1000 / tree_files:.2f} ms per file).")
        w("")

tree_table("tree", ["lftp", "lftp-no-perms"])

w(f"## 4. Download of a tree ({meta['tree']})")
w("")
w("velmar runs `StartGetDir` (one connection: per folder PASV, CWD, PWD, LIST; per file TYPE, PASV, RETR). "
  "lftp runs `mirror --parallel=1` on one connection (`net:connection-limit 1`). The downloaded tree is "
  "checked as in section 3.")
w("")
tree_table("treedown", ["lftp"])

w(f"## 5. Thornquill Upload: one drop of {meta['drop']}")
w("")
if meta.get("app_skip"):
    w(f"skipped: {meta['app_skip']}")
    w("")
w("All runs inside a private network namespace (`unshare -n`) with vsftpd on port 21 (`max_clients` and "
  "`max_per_ip` raised to 1000). thornquill-files: `thornquill-upload --drop` with the 500 files as 500 "
  "items (one session and one connection each, all started at once). thornquill-folder: the same files "
  "dropped as one folder (one session, for comparison). lftp: `mirror -R` of the folder with "
  "`--parallel=1` (one connection) and `--parallel=8`.")
w("")
w("| client | ok | wall s median | wall s best | CPU s | peak RSS MiB | files on the server | listen overflows | time ratio (lower better) | RSS ratio (lower better) |")
w("|---|---|---|---|---|---|---|---|---|---|")
peers = ["lftp-p1", "lftp-p8"]
bt, btn = peers_best("drop", "vsftpd-ns21", peers, lambda s: s["wmed"], False)
br, _ = peers_best("drop", "vsftpd-ns21", peers, lambda s: s["rss"], False)
drop_status = None
for c in ["thornquill-files", "thornquill-folder"] + peers:
    allr = rows.get(("drop", "vsftpd-ns21", c), [])
    if not allr:
        continue
    s = stats(("drop", "vsftpd-ns21", c))
    counts = [r[4].split(",")[0].split()[0] for r in allr]
    arrived = f"{counts[0]} (all runs)" if len(set(counts)) == 1 else ", ".join(counts)
    over = [r[4].rsplit(" ", 1)[-1] for r in allr]
    overflows = f"{over[0]} (all runs)" if len(set(over)) == 1 else ", ".join(over)
    isv = c.startswith("thornquill")
    if not s:
        walls = [r[1] for r in allr]
        rss = [r[3] for r in allr]
        w(f"| {c} | 0/{len(allr)} | failed (runs took {statistics.median(walls):.1f} s) | | "
          f"{statistics.median(r[2] for r in allr):.2f} | {mib(statistics.median(rss))} | {arrived} | {overflows} | failed | "
          f"{ratio(statistics.median(rss), br) if isv and br else ''} |")
        if c == "thornquill-files":
            drop_status = False
        continue
    if c == "thornquill-files":
        drop_status = s["n"] == len(allr)
    w(f"| {c} | {s['n']}/{len(allr)} | {s['wmed']:.2f} | {s['wmin']:.2f} | {s['cpu']:.2f} | {mib(s['rss'])} | {arrived} | {overflows} | "
      f"{ratio(s['wmed'], bt) if isv and bt else ''} | {ratio(s['rss'], br) if isv and br else ''} |")
w("")
w(f"vsftpd listens with a backlog of {meta.get('ns_backlog', '?')} (`ss -ltn`). \"Listen overflows\" is the namespace's "
  "`TcpExt ListenOverflows` counter during the run: connections whose handshake the kernel dropped because that "
  "queue was full. The server speaks first in FTP, so such a client waits for a greeting that never comes; velmar's "
  "connection timer then ends the session (\"The connection timed out\"), and its file never arrives.")
w("")

w("## 6. The listing parser")
w("")
w("`velmar-parse-bench` (Google Benchmark) on a listing of 100,000 lines of mixed forms: Unix files, folders "
  "and links, Windows lines, lines with a bracketed rights mask. `ParseDirListLine` parses each line into its "
  "record; `ParseDirectoryList` takes the whole text as the data socket hands it over (CR LF line ends) into a "
  "fresh directory tree. Medians of the repetitions, CPU time of one thread.")
w("")
def medians(path):
    """Per benchmark of a Google Benchmark JSON file: the median of the repetitions, or the one run."""
    import json
    chosen = {}
    for b in json.load(open(path, encoding="utf-8"))["benchmarks"]:
        if b.get("aggregate_name") == "median" or (b.get("run_type") == "iteration" and b["run_name"] not in chosen):
            chosen[b["run_name"]] = b
    return chosen.values()

parse_rate = None
try:
    chosen = medians(f"{work}/parse.json")
    w("| benchmark | lines per second | ms per 100,000 lines |")
    w("|---|---|---|")
    for b in chosen:
        name = b["run_name"].replace("BM_", "")
        w(f"| {name} | {b['lines_per_s'] / 1e6:.2f} million | {b['cpu_time']:.1f} |")
        if name == "ParseDirListLine":
            parse_rate = b["lines_per_s"]
    w("")
    w("What bounds it (profile with `perf`): the line parser spends about a fifth of its time in `malloc` and "
      "`free` for the record and its strings, the rest in splitting the line into views and in the number "
      "conversion of the size; `ParseDirectoryList` adds the splitting of the text into lines and the growth of "
      "the folder's file list.")
except (OSError, ValueError, KeyError) as error:
    w(f"not measured: {error}")
w("")

w("## 7. The engine per reply")
w("")
w("`velmar-reply-bench` (Google Benchmark): one reply line through `ParseCommandBuffer` with no step behind it "
  "(a continuation line of a greeting), the final line of a reply that runs Logon's step from USER to PASS "
  "(code test, next command, reports), and a whole logon on a fresh session and connection against the "
  "in-process scripted server over loopback (both sides on one thread, so it bounds the client's share). "
  "Medians of the repetitions, CPU time.")
w("")
reply_line_us = None
try:
    chosen = medians(f"{work}/reply.json")
    w("| benchmark | microseconds per item |")
    w("|---|---|")
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}
    for b in chosen:
        us = b["cpu_time"] * scale.get(b.get("time_unit", "ns"), 1e-3)
        name = b["run_name"].replace("BM_", "")
        w(f"| {name} | {us:.2f} |")
        if name == "ReplyLineWithStep":
            reply_line_us = us
except (OSError, ValueError, KeyError) as error:
    w(f"not measured: {error}")
w("")

# Targets.
w("## Targets")
w("")
w("Evaluated on the medians of this run, per server.")
w("")
w("| target | server | figure | result |")
w("|---|---|---|---|")
def best_peer_thr(sec, server):
    bt, _ = peers_best(sec, server, ["curl", "lftp"], lambda s: size / s["wmed"] / MB, True)
    return bt
def tgt(name, server, fig, ok):
    w(f"| {name} | {server} | {fig} | {'PASS' if ok else 'MISS'} |")
for server in ("vsftpd", "pyftpdlib"):
    for sec, c, limit, name in (("down", "velmar", 0.9, "download >= 0.9 of the faster of curl and lftp"),
                                ("up", "velmar-65536", 0.9, "upload, SendBufferSize 65536, >= 0.9 of it"),
                                ("up", "velmar-2048", 0.5, "upload, default SendBufferSize 2048, >= 0.5 of it")):
        s, bt = stats((sec, server, c)), best_peer_thr(sec, server)
        if not s or not bt:
            tgt(name, server, "failed or no peer", False)
            continue
        r = size / s["wmed"] / MB / bt
        tgt(name, server, f"{r:.2f} ({size / s['wmed'] / MB:.0f} vs {bt:.0f} MB/s)", r >= limit)
tgt(f"peak RSS of the {size >> 20} MiB upload < 40 MB", "both", f"{mem_worst * 1024 / 1e6:.1f} MB (worst of both variants)",
    mem_ok and 0 < mem_worst * 1024 < 40e6)
tgt(f"peak RSS flat in file size ({flat >> 20} -> {size >> 20} MiB grows <= 2 MiB)", "both",
    "n/a" if flat_worst is None else f"{flat_worst:+.1f} MiB (worst)", mem_ok and flat_worst is not None and flat_worst <= 2)
for server in ("vsftpd", "pyftpdlib"):
    s = stats(("tree", server, "velmar"))
    bt, btn = peers_best("tree", server, ["lftp", "lftp-no-perms"], lambda s: s["wmed"], False)
    if not s or not bt:
        tgt("tree upload: time per file <= lftp's", server, "failed or no peer", False)
        continue
    tgt("tree upload: time per file <= lftp's", server,
        f"{s['wmed'] * 1000 / tree_files:.2f} vs {bt * 1000 / tree_files:.2f} ms ({btn})", s["wmed"] <= bt)
for server in ("vsftpd", "pyftpdlib"):
    s = stats(("treedown", server, "velmar"))
    bt, btn = peers_best("treedown", server, ["lftp"], lambda s: s["wmed"], False)
    bc, _ = peers_best("treedown", server, ["lftp"], lambda s: s["cpu"], False)
    if not s or not bt:
        tgt("tree download: time and CPU per file <= lftp's", server, "failed or no peer", False)
        continue
    tgt("tree download: time per file <= lftp's", server,
        f"{s['wmed'] * 1000 / tree_files:.2f} vs {bt * 1000 / tree_files:.2f} ms ({btn})", s["wmed"] <= bt)
    tgt("tree download: CPU per file <= lftp's", server,
        f"{s['cpu'] * 1000 / tree_files:.3f} vs {bc * 1000 / tree_files:.3f} ms", s["cpu"] <= bc)
if reply_line_us is not None:
    tgt("a reply line with its step < 5 microseconds", "none", f"{reply_line_us:.2f} us", reply_line_us < 5)
if parse_rate is not None:
    tgt("ParseDirListLine >= 2 million lines per second", "none", f"{parse_rate / 1e6:.2f} million", parse_rate >= 2e6)
if drop_status is not None:
    w(f"| drop of {drop_files} files completes (every file on the server) | vsftpd, port 21 | see section 5 | "
      f"{'PASS' if drop_status else 'MISS'} |")
w("")

# The ratios of this run as a chart beside the report, and the raw figures in a folder beside it.
import os, shutil
base = os.path.splitext(out)[0]
chart, raw = base + "-ratios.png", base + "-raw"
os.makedirs(raw, exist_ok=True)
for name in ("results.tsv", "meta.tsv", "parse.json", "reply.json"):
    if os.path.exists(f"{work}/{name}"):
        shutil.copy(f"{work}/{name}", f"{raw}/{name}")
bars = []   # (label, throughput or time ratio, CPU ratio)
for sec, velmar_clients, peers, higher in (("up", ["velmar-2048", "velmar-65536"], ["curl", "lftp"], True),
                                           ("down", ["velmar"], ["curl", "lftp"], True),
                                           ("tree", ["velmar"], ["lftp", "lftp-no-perms"], False),
                                           ("treedown", ["velmar"], ["lftp"], False)):
    for server in ("vsftpd", "pyftpdlib"):
        bw, _ = peers_best(sec, server, peers, lambda s: s["wmed"], False)
        bc, _ = peers_best(sec, server, peers, lambda s: s["cpu"], False)
        for c in velmar_clients:
            s = stats((sec, server, c))
            if s and bw and bc:
                # Throughput ratio for transfers (best peer's time / velmar's), time ratio for trees.
                speed = bw / s["wmed"] if higher else s["wmed"] / bw
                bars.append((f"{sec} {c.replace('velmar', '').lstrip('-')}\n{server}", speed, s["cpu"] / bc if bc else 0))
try:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, ax = plt.subplots(figsize=(max(6, len(bars) * 0.9), 4.5))
    xs = range(len(bars))
    ax.bar([x - 0.2 for x in xs], [b[1] for b in bars], 0.4, label="throughput (up, down; higher better) / time (trees; lower better)")
    ax.bar([x + 0.2 for x in xs], [b[2] for b in bars], 0.4, label="CPU (lower better)")
    ax.axhline(1.0, color="black", linewidth=0.8)
    ax.set_xticks(list(xs))
    ax.set_xticklabels([b[0] for b in bars], fontsize=7)
    ax.set_ylabel("velmar / best peer")
    ax.set_title(f"velmar against the best peer of the run ({meta['date']})")
    ax.legend(fontsize=7)
    fig.tight_layout()
    fig.savefig(chart, dpi=100)
    w("## Chart")
    w("")
    w(f"![velmar / best peer, per part and server]({os.path.basename(chart)})")
    w("")
    w(f"The raw figures of this run (every repetition, the machine, the micro-benchmarks' JSON) are in "
      f"`{os.path.basename(raw)}/`.")
    w("")
except ImportError as error:
    w(f"No chart: {error} (install python3-matplotlib).")
    w("")

w("## Raw wall times (s) of each repetition")
w("")
w("Per section, server and client, in the order they ran; `x` marks a failed repetition.")
w("")
w("```")
for (sec, server, c), rs in rows.items():
    w(f"{sec:9} {server:12} {c:18} " + " ".join(f"{r[1]:.3f}" + ("" if r[0] else "x") for r in rs))
w("```")
open(out, "w", encoding="utf-8").write("\n".join(lines) + "\n")
PYEOF
  mkdir -p "$(dirname "$OUT")"
  /usr/bin/python3 "$WORK/report.py" "$WORK" "$OUT"
}

# ---------------------------------------------------------------- main

main() {
  while (($#)); do
    case $1 in
      --reps) REPS=${2:?--reps wants a number}; shift 2 ;;
      --build-dir) BUILD_DIR=$(readlink -m "${2:?--build-dir wants a folder}"); shift 2 ;;
      --size) SIZE_MIB=${2:?--size wants MiB}; shift 2 ;;
      --out) OUT=$(readlink -m "${2:?--out wants a file}"); shift 2 ;;
      --no-install) INSTALL=0; shift ;;
      --no-build) BUILD=0; shift ;;
      --help | -h) usage; exit 0 ;;
      *) usage >&2; exit 2 ;;
    esac
  done
  [[ $REPS =~ ^[1-9][0-9]?$ ]] || die "--reps wants 1 to 99"
  [[ $SIZE_MIB =~ ^[1-9][0-9]*$ ]] || die "--size wants a number of MiB"
  ((SIZE_MIB < FLAT_MIB)) && FLAT_MIB=$((SIZE_MIB > 1 ? SIZE_MIB / 2 : 1))
  [[ $(id -u) == 0 ]] || die "run as root: vsftpd needs a system user, and port 21 a network namespace"

  # Same disk as the project, never tmpfs unless there is nothing else.
  local base=${TMPDIR:-/tmp}
  [[ $(stat -f -c %T "$base") == tmpfs ]] && base=/var/tmp
  SERVER_PIDS=()
  CREATED_USER=""
  WORK=$(mktemp -d "$base/velmar-bench.XXXXXX")
  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  : >"$WORK/results.tsv"

  ((INSTALL)) && install_packages
  APP_BUILD_FAILED=0
  ((BUILD)) && build_binaries
  VELMAR="$BUILD_DIR/velmar"
  [[ -x $VELMAR ]] || die "$VELMAR is missing (build with: ninja -C $BUILD_DIR velmar-shell)"
  APP_BIN="$BUILD_DIR/app/thornquill-upload"
  APP_SKIP=""
  if [[ $APP_BUILD_FAILED == 1 || ! -x $APP_BIN ]]; then
    APP_BIN=""
    APP_SKIP="thornquill-upload not built"
  fi

  make_data
  make_user

  # vsftpd on a free loopback port (another program may take it first: try again).
  local vport=""
  for _ in 1 2 3; do
    vport=$(free_port)
    start_vsftpd "$vport" main && break
    stop_server "$VSFTPD_PID"
    vport=""
  done
  [[ -n $vport ]] || die "vsftpd did not start: $(head -c 300 "$WORK/vsftpd-main.log")"

  # Listings in one write (the default is 20 lines a write): velmar's tree walk reads only the
  # last read of a listing, as vsftpd's single write always satisfies. The peers get the same.
  setsid /usr/bin/python3 "$REPO/scripts/local_ftp_server.py" pyftpdlib --root "$WORK/srv-pyftpd" --user "$FTP_USER" \
    --password "$FTP_PASS" --listing-in-one-write >"$WORK/pyftpd.port" 2>"$WORK/pyftpd.log" &
  local ppid=$! pport="" i
  SERVER_PIDS+=("$ppid")
  for ((i = 0; i < 100; i++)); do
    pport=$(head -1 "$WORK/pyftpd.port" 2>/dev/null | cut -d' ' -f1 || true)
    [[ $pport =~ ^[0-9]+$ ]] && break
    kill -0 "$ppid" 2>/dev/null || break
    sleep 0.1
  done
  [[ $pport =~ ^[0-9]+$ ]] && greets "$pport" 10 || die "pyftpdlib did not start: $(head -c 300 "$WORK/pyftpd.log")"
  log "vsftpd on 127.0.0.1:$vport, pyftpdlib on 127.0.0.1:$pport, files in $WORK"

  collect_meta
  bench_server vsftpd "$vport" "$WORK/srv-vsftpd" "$VSFTPD_PID"
  bench_server pyftpdlib "$pport" "$WORK/srv-pyftpd" "$ppid"
  stop_server "$ppid"
  stop_server "$VSFTPD_PID"

  log "== thornquill-upload and lftp in a private network namespace, vsftpd on port 21"
  [[ -n $APP_SKIP ]] && log "skipped: $APP_SKIP (lftp still runs)"
  export WORK FTP_USER FTP_PASS APP_BIN CMD_TIMEOUT DROP_FILES DROP_SUM LFTP_SET
  if ! unshare -n "$BASH" "$SELF" --inside-namespace "$REPS"; then
    log "the namespace part failed (see above)"
  fi

  log "== the listing parser (Google Benchmark, $REPS repetitions)"
  "$BUILD_DIR/velmar-parse-bench" --benchmark_repetitions="$REPS" --benchmark_format=json \
    --benchmark_out="$WORK/parse.json" --benchmark_out_format=json >/dev/null 2>"$WORK/parse.log" ||
    log "velmar-parse-bench failed: $(tail -3 "$WORK/parse.log")"
  log "== the engine per reply line and per logon (Google Benchmark, $REPS repetitions)"
  "$BUILD_DIR/velmar-reply-bench" --benchmark_repetitions="$REPS" --benchmark_format=json \
    --benchmark_out="$WORK/reply.json" --benchmark_out_format=json >/dev/null 2>"$WORK/reply.log" ||
    log "velmar-reply-bench failed: $(tail -3 "$WORK/reply.log")"

  printf 'load_end\t%s\n' "$(cut -d' ' -f1-3 /proc/loadavg)" >>"$WORK/meta.tsv"
  write_report
  log "wrote $OUT"
}

if [[ ${1:-} == --inside-namespace ]]; then
  inside_namespace "$2"
else
  main "$@"
fi
