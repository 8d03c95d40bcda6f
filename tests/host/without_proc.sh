#!/bin/sh
# Runs the command in a mount namespace of its own with /proc taken away, as
# on a system that has none; fails when no such namespace can be made (not
# root, no unshare). Nothing of the environment says where libraries are.
[ "$(id -u)" = 0 ] && [ -x /usr/bin/unshare ] || exit 125
exec /usr/bin/unshare --mount --propagation private /bin/sh -c \
  'umount -l /proc && ! test -e /proc/self && exec env -u LD_LIBRARY_PATH -u QUVO_PLUGIN_PATH "$@"' sh "$@"
