#!/usr/bin/env bash
# The system code sees the platform only through platform/ headers, and the
# executable never links the heavy toolkits: those load on first use.
set -u
source_dir=$1
executable=$2
status=0
if hits=$(grep -rnE '#\s*include\s*[<"](gtk/|gdk/|glib|gio/|webkit|jsc/|vips/|sodium|sys/socket|sys/un|netinet/)' \
    "$source_dir/host" "$source_dir/modules"); then
  echo "host/ or modules/ include a toolkit header:"
  echo "$hits"
  status=1
fi
if heavy=$(ldd "$executable" | grep -E 'libgtk|libgdk-3|libwebkit|libjavascriptcore|libvips'); then
  echo "$executable links a heavy library:"
  echo "$heavy"
  status=1
fi
exit $status
