# shellcheck shell=sh
# test_sshd.sh: an sshd of a test's own, on 127.0.0.1, for the test and the
# measurement of blend-batch.sh over ssh; sourced, in POSIX sh.
#
# start_sshd DIR: makes a host key and a user key in DIR, writes an sshd
# configuration for them on a port the kernel found free, for the user
# that runs it, with a home folder (DIR/there, where a login starts, as on
# another machine) and a TMPDIR (DIR/tmp) of its own there, and a client
# configuration that knows only that host key:
# the host batch-test is that sshd, and batch-nowhere a port where nothing
# listens. Starts sshd and sets sshd to its process id, which the caller
# stops; exports HOME (DIR/home, the home here) and BLEND_BATCH_SSH, and
# returns once a login works, or fails with a line after 10 seconds. Needs
# ssh, ssh-keygen, sshd and python3.
start_sshd() {
    mkdir -p "$1/home" "$1/there" "$1/tmp"
    HOME=$1/home
    export HOME
    ssh-keygen -q -t ed25519 -N '' -C fadeblend-test -f "$1/host_key" &&
        ssh-keygen -q -t ed25519 -N '' -C fadeblend-test -f "$1/user_key" || return 1
    cp "$1/user_key.pub" "$1/authorized_keys"
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat > "$1/sshd_config" << END
ListenAddress 127.0.0.1
Port $port
HostKey $1/host_key
AuthorizedKeysFile $1/authorized_keys
PidFile none
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
SetEnv HOME=$1/there TMPDIR=$1/tmp
# A login starts in its home, which is not the user's home here.
ForceCommand cd "\$HOME" && exec "\$SHELL" -c "\$SSH_ORIGINAL_COMMAND"
END
    echo "[127.0.0.1]:$port $(cat "$1/host_key.pub")" > "$1/known_hosts"
    cat > "$1/config" << END
Host batch-test
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $1/user_key
  IdentitiesOnly yes
  StrictHostKeyChecking yes
  UserKnownHostsFile $1/known_hosts
  BatchMode yes
Host batch-nowhere
  HostName 127.0.0.1
  Port 1
  BatchMode yes
END
    # sshd wants its privilege separation folder.
    [ -d /run/sshd ] || mkdir -p /run/sshd 2> /dev/null || true
    /usr/sbin/sshd -D -f "$1/sshd_config" -E "$1/log" &
    # shellcheck disable=SC2034 # the caller stops it
    sshd=$!
    BLEND_BATCH_SSH="ssh -F $1/config"
    export BLEND_BATCH_SSH
    tries=0
    until ssh -F "$1/config" batch-test true 2> "$1/client.log"; do
        tries=$((tries + 1))
        [ $tries -lt 50 ] || { echo "FAILED: no ssh login: $(cat "$1/client.log" "$1/log")" && return 1; }
        sleep 0.2
    done
}
