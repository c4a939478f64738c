#!/bin/sh
# release.sh: makes the players' download, dist/Cinderlock-VERSION.zip, from the
# committed source: Cinderlock.asi built afresh with the mingw preset, README.txt
# and SHA256SUMS. The zip is reproducible (fixed file order, times from the
# commit, no extra attributes), so the same commit gives the same bytes on any
# machine with the same toolchain. README.txt names the commit it was built from.
# Tags that commit vVERSION (an annotated tag, not pushed: `git push origin
# vVERSION` publishes it), so players can check out the release's source by its
# name. Refuses a work tree with uncommitted changes, and a vVERSION tag that
# names another commit; a tag already on this commit is kept as it is. Prints the
# SHA-256 of the zip and of the DLL.
set -eu
cd "$(dirname "$0")/.."

# Only committed source: a changed or new file would make a download that no
# commit describes (new sources are picked up by the build's file globs).
git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    { echo "release.sh: not a git work tree" >&2; exit 1; }
if [ -n "$(git status --porcelain)" ]; then
    echo "release.sh: the work tree has uncommitted changes; commit or stash them first:" >&2
    git status --short >&2
    exit 1
fi

scripts/deps.sh release

# A fresh build folder, so nothing from an earlier build can come along.
build=build/dist
rm -rf "$build"
commit=$(git rev-parse HEAD)
cmake --preset mingw -B "$build" -DCINDERLOCK_TOOLS=OFF -DCINDERLOCK_COMMIT="$commit" >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "release.sh: no project version in $build" >&2; exit 1; }
grep -q "^## \[$version\]" CHANGELOG.md ||
    { echo "release.sh: CHANGELOG.md has no entry for $version" >&2; exit 1; }
grep -qi "version $version" README.md ||
    { echo "release.sh: README.md does not give version $version" >&2; exit 1; }

# The release's tag: made below, once the zip is; checked now, before the build.
tag="v$version"
tagged=$(git rev-parse -q --verify "refs/tags/$tag^{commit}" || true)
if [ -n "$tagged" ] && [ "$tagged" != "$commit" ]; then
    echo "release.sh: tag $tag already names commit $tagged, not this one ($commit):" \
        "check out $tag to rebuild that release, or raise the version in CMakeLists.txt" >&2
    exit 1
fi
if [ -z "$tagged" ] && ! git var GIT_COMMITTER_IDENT >/dev/null 2>&1; then
    echo "release.sh: git needs your name and e-mail to make tag $tag" \
        "(git config user.name ...; git config user.email ...)" >&2
    exit 1
fi

cmake --build "$build" --target cinderlock --parallel 2 >/dev/null

name="Cinderlock-$version"
stage="dist/$name"
rm -rf "$stage" "dist/$name.zip"
mkdir -p "$stage"
cp "$build/bin/Cinderlock.asi" "$build/win/README.txt" "$stage/"
grep -q "$commit" "$stage/README.txt" ||
    { echo "release.sh: README.txt does not name commit $commit" >&2; exit 1; }
(cd "$stage" && sha256sum Cinderlock.asi README.txt >SHA256SUMS)

# Fixed order, the commit's time for every entry, plain 0644 files made on Unix,
# no extra fields, no comment.
commit_time=$(git log -1 --format=%ct HEAD)
TZ=UTC python3 - "$stage" "dist/$name.zip" "$commit_time" <<'PY'
import os, sys, time, zipfile
stage, out, when = sys.argv[1], sys.argv[2], int(sys.argv[3])
stamp = time.gmtime(max(when, 315532800))[:6]  # zip times start in 1980
with zipfile.ZipFile(out, "w") as z:
    for name in ("Cinderlock.asi", "README.txt", "SHA256SUMS"):
        info = zipfile.ZipInfo(name, date_time=stamp)
        info.create_system = 3
        info.external_attr = 0o100644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(stage, name), "rb") as f:
            z.writestr(info, f.read(), compresslevel=9)
PY

zip_sha=$(sha256sum "dist/$name.zip" | cut -d' ' -f1)
dll_sha=$(sha256sum "$stage/Cinderlock.asi" | cut -d' ' -f1)
if [ -z "$tagged" ]; then
    git tag -a "$tag" -m "Cinderlock $version" -m "$name.zip SHA-256 $zip_sha
Cinderlock.asi SHA-256 $dll_sha" "$commit"
    tag_note="made here; publish it with: git push origin $tag"
else
    tag_note="already on this commit"
fi

echo "dist/$name.zip"
echo "  commit          $commit"
echo "  tag             $tag ($tag_note)"
echo "  zip     SHA-256 $zip_sha"
echo "  DLL     SHA-256 $dll_sha"
