#!/usr/bin/env bash
# The Windows shell against the Linux one: the same commands on copies of one volume that
# mkfs.fat made (behind an MBR slot of type 0xDE), each run by both; standard output,
# standard error and exit codes must agree byte for byte (the clock's time and the image's
# path aside), and so must the FAT copies, the files and their names afterwards, with both
# volumes clean to fsck.fat -n. The log agrees once its CR LF line ends are LF.
# Usage: sysvolsh_same_as_linux.sh LINUX_SYSVOLSH WINDOWS_SYSVOLSH_EXE WINE_RUN
set -u
lin_shell=$(realpath "$1") win_shell=$(realpath "$2") wine_run=$(realpath "$3")
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

truncate -s 64M base.img
echo 'start=63, size=131009, type=de' | sfdisk -q base.img
mkfs.fat -F 16 --offset 63 -n UTILPART base.img 65504 >/dev/null
part=base.img@@$((63 * 512))
mmd -i "$part" ::/DIAGS
printf 'line one\r\nline two\r\n' >old.txt
mcopy -i "$part" old.txt ::/DIAGS/OLD.TXT
for side in lin win; do
  mkdir $side
  cp base.img $side/disk.img
  head -c 300000 /dev/zero | tr '\0' 'a' >$side/big.bin
  printf 'hello\n' >$side/a.exe
  printf 'second\n' >$side/b.exe
  printf 'appended text\nmore\n' >$side/add.txt
done

failed=0
input=/dev/null
log=NUL
# Output with the time of day and the image's path made alike.
alike() { sed -E -e 's/[0-9]{2}:[0-9]{2}:[0-9]{2}/hh:mm:ss/g' -e "s#(Z:)?$work/(lin|win)/disk.img#DISK#g"; }
run() {
  (cd lin && SYSVOLSH_DEVICE="$work/lin/disk.img" XDG_RUNTIME_DIR="$work/lin" LOGALL=$log \
    "$lin_shell" "$@" <"$input" >out 2>err; echo $? >code)
  (cd win && SYSVOLSH_DEVICE="Z:$work/win/disk.img" LOGALL=$log "$wine_run" "$win_shell" "$@" <"$input" >out 2>err
    echo $? >code)
  for f in out err code; do
    if ! cmp -s <(alike <lin/$f) <(alike <win/$f); then
      echo "differs ($f): sysvolsh $*"
      diff <(alike <lin/$f) <(alike <win/$f) | head -20
      failed=1
    fi
  done
  echo "ran ($(cat lin/code)): sysvolsh $*"
}

run /UP DIR
run /MBR
run /UP VER
run /UP FREE
run /UP SHOWBOOT
run /UP DUMP 0
run /UP COPYHD2SYS big.bin 'SYS:\DIAGS'
run /UP COPYHD2SYS '*.exe' '\DIAGS'
run /UP DIR '\DIAGS'
run /UP COPYSYS2HD '\DIAGS\A.EXE' copied.exe
run /UP COPYHD2HD a.exe c.exe
run /UP TYPE '\DIAGS\OLD.TXT'
run /UP APPENDFILE '\DIAGS\OLD.TXT' add.txt
run /UP LOG '\DIAGS\RUN.TXT' '"Step 1 done"'
run /UP LOG '\DIAGS\RUN.TXT' Step 2
run /UP TYPE '\DIAGS\RUN.TXT'
run /UP TOUCH '\DIAGS\B.EXE'
run /UP REN '\DIAGS\B.EXE' B2.EXE
run /UP DEL '\DIAGS\A.EXE'
run /UP MD '\DIAGS\SUB'
run /UP RD '\DIAGS\SUB'
run /UP COPYSYS2SYS '\DIAGS\OLD.TXT' '\NEW.TXT'
run /UP IFEXISTS 'SYS:\DIAGS'
run /UP IFEXISTS 'SYS:\NOPE'
run /UP CD '\NOPE'
run /UP ERROR 726
run /UP EXIT 5
run /UP COPYSYS2HD '\NOPE.TXT'
run /P9
printf 'DIR\r\nVER\nMD \\X\nCD X\nCOPYHD2SYS a.exe\nDEL *.*\nyDIR\n' >keys
input=$work/keys run /UP
touch lin/sysvolsh.dbg win/sysvolsh.dbg
run /UP DIR
rm lin/sysvolsh.dbg win/sysvolsh.dbg
log=run.log run /UP DIR '\DIAGS'
if ! cmp -s <(alike <lin/run.log) <(tr -d '\r' <win/run.log | alike) || ! grep -q $'\r$' win/run.log; then
  echo "the logs differ, or the Windows one is not in text mode"
  failed=1
fi

for f in copied.exe c.exe; do
  cmp -s lin/$f win/$f || { echo "local file $f differs"; failed=1; }
done
for side in lin win; do
  dd if=$side/disk.img of=$side/part.img bs=512 skip=63 2>/dev/null
  fsck.fat -n $side/part.img >$side/fsck 2>&1 || { echo "fsck.fat -n finds fault with the $side volume:"; cat $side/fsck; failed=1; }
  # Reserved sector and both FATs: no time stamps in them.
  fat_sectors=$(od -An -tu2 -j22 -N2 $side/part.img)
  dd if=$side/part.img of=$side/fats bs=512 count=$((1 + 2 * fat_sectors)) 2>/dev/null
  mdir -b -/ -i $side/part.img :: | sort >$side/names
done
cmp -s lin/fats win/fats || { echo "the FAT copies differ"; failed=1; }
cmp -s lin/names win/names || { echo "the volumes hold other names"; diff lin/names win/names; failed=1; }
for f in DIAGS/BIG.BIN DIAGS/OLD.TXT DIAGS/RUN.TXT DIAGS/B2.EXE NEW.TXT; do
  mcopy -n -i lin/part.img ::/$f lin/x 2>/dev/null
  mcopy -n -i win/part.img ::/$f win/x 2>/dev/null
  cmp -s lin/x win/x || { echo "$f differs"; failed=1; }
  rm -f lin/x win/x
done
exit $failed
