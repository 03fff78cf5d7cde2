#!/usr/bin/env bash
# Installs what the build needs on a Debian machine: the packages listed in
# debian-packages.txt and in any further list given as an argument (only those
# missing, so a second run does nothing) and
# the pinned npm packages of npm-packages.txt, each checked against its checksum.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

missing=()
for list in "$here/debian-packages.txt" "$@"; do
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  if [[ "$pkg" == *:* ]]; then
    command -v "${pkg#*:}" >/dev/null 2>&1 && continue
    pkg=${pkg%%:*}
  fi
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done < "$list"
done

if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  echo "setup: installing ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Pinned npm packages: "name version sha512-integrity" a line; unpacked under
# third_party/npm/<name>/ where the build finds them.
pins="$here/npm-packages.txt"
dest="$here/../third_party/npm"
if [[ -f "$pins" ]]; then
  while read -r name version integrity; do
    [[ -z "$name" || "$name" == \#* ]] && continue
    stamp="$dest/$name/.tw-pinned"
    if [[ -f "$stamp" && "$(cat "$stamp")" == "$version $integrity" ]]; then continue; fi
    tmp=$(mktemp -d)
    (cd "$tmp" && npm pack --silent "$name@$version" >/dev/null)
    tgz=$(ls "$tmp"/*.tgz)
    got="sha512-$(openssl dgst -sha512 -binary "$tgz" | base64 -w0)"
    if [[ "$got" != "$integrity" ]]; then
      echo "setup: $name@$version does not match its pinned checksum" >&2
      rm -rf "$tmp"; exit 1
    fi
    rm -rf "${dest:?}/$name"; mkdir -p "$dest/$name"
    tar -xzf "$tgz" -C "$dest/$name" --strip-components=1
    echo "$version $integrity" > "$stamp"
    rm -rf "$tmp"
  done < "$pins"
fi
