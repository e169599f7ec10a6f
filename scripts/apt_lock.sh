# Functions for scripts/setup.sh: running apt-get when another installation
# may hold the package manager's locks.
#
# apt and dpkg lock these files with fcntl record locks while they work; a
# second apt-get fails at once with "Could not get lock". apt_get waits until
# every one of them is free (at most OMBREL_APT_LOCK_WAIT seconds in all,
# default 900), runs apt-get with that time as its own lock timeout, and
# tries again if another process took a lock in between.

APT_LOCKS=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
           /var/cache/apt/archives/lock)
APT_LOCK_WAIT="${OMBREL_APT_LOCK_WAIT:-900}"
APT_DEADLINE=""

# Prints "PATH PID" for the first lock file that some other process holds,
# by an fcntl record lock as apt and dpkg take it or by flock, or nothing
# when all are free. PID is 0 when it is not known. Needs to open the files
# for writing, so runs as root.
apt_held_lock() {
  $SUDO perl -e '
    use strict;
    use Fcntl qw(F_GETLK F_WRLCK F_UNLCK SEEK_SET LOCK_EX LOCK_NB LOCK_UN);
    sub flock_holder {  # the process of an flock on the inode, from /proc/locks
      my ($inode) = @_;
      open(my $locks, "<", "/proc/locks") or return 0;
      while (<$locks>) {
        return $1 if /FLOCK\s+\S+\s+WRITE\s+(\d+)\s+[0-9a-f]+:[0-9a-f]+:$inode\s/;
      }
      return 0;
    }
    for my $path (@ARGV) {
      open(my $fh, "+<", $path) or next;
      # struct flock of 64-bit Linux: type, whence, start, length, pid.
      my $lock = pack("s s x4 q q l x4", F_WRLCK, SEEK_SET, 0, 0, 0);
      if (fcntl($fh, F_GETLK, $lock)) {
        my ($type, undef, undef, undef, $pid) = unpack("s s x4 q q l x4", $lock);
        if ($type != F_UNLCK) { print "$path $pid\n"; exit 0; }
      }
      if (!flock($fh, LOCK_EX | LOCK_NB)) {
        print "$path ", flock_holder((stat $fh)[1]), "\n";
        exit 0;
      }
      flock($fh, LOCK_UN);
    }' "${APT_LOCKS[@]}"
}

# "/var/lib/dpkg/lock-frontend (held by 1234 apt-get)"
apt_describe_lock() {
  local path=${1% *} pid=${1##* } name=""
  [ "$pid" != 0 ] && name="$(cat "/proc/$pid/comm" 2>/dev/null || true)"
  if [ "$pid" != 0 ]; then
    echo "$path (held by process $pid${name:+ $name})"
  else
    echo "$path"
  fi
}

# Returns when no lock is held; exits the script with a clear message when
# the wait has used up OMBREL_APT_LOCK_WAIT seconds.
apt_wait_for_locks() {
  [ -n "$APT_DEADLINE" ] || APT_DEADLINE=$((SECONDS + APT_LOCK_WAIT))
  local held announced=""
  while held="$(apt_held_lock)"; [ -n "$held" ]; do
    if [ "$SECONDS" -ge "$APT_DEADLINE" ]; then
      echo "setup: the package manager is still busy after ${APT_LOCK_WAIT} s:" \
           "$(apt_describe_lock "$held")." >&2
      echo "setup: let that installation finish, then run scripts/setup.sh again" \
           "(OMBREL_APT_LOCK_WAIT=SECONDS sets how long to wait)." >&2
      exit 1
    fi
    if [ -z "$announced" ]; then
      echo "setup: another installation holds the package manager:" \
           "$(apt_describe_lock "$held"); waiting up to $((APT_DEADLINE - SECONDS)) s" >&2
      announced=1
    fi
    sleep 2
  done
}

# apt_get ARGS...: apt-get ARGS once the locks are free (as root, or with sudo).
apt_get() {
  local status
  while :; do
    apt_wait_for_locks
    status=0
    $SUDO apt-get -o DPkg::Lock::Timeout="$((APT_DEADLINE - SECONDS > 0 ? APT_DEADLINE - SECONDS : 0))" \
      "$@" || status=$?
    [ "$status" = 0 ] && return 0
    # Failed: when someone holds a lock now, it may have been taken between
    # the wait and apt-get's start; wait again. Otherwise the failure stands.
    [ -n "$(apt_held_lock)" ] || return "$status"
  done
}
