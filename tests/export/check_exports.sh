#!/usr/bin/env bash
# Checks the dynamic symbol table of the shared library: the host's entry
# points are there, and nothing of the library's inner classes or of the base
# library is visible.
#   check_exports.sh libpicrec.so
#   check_exports.sh picrec.dll OBJDUMP   (a Windows DLL: its export table, read
#                                         with that objdump, e.g. the cross one)
# A DLL also imports from SQLite and the system only: it carries its C++
# runtime.
set -euo pipefail
lib="$1"
status=0
if [[ "$lib" == *.dll ]]; then
  objdump="${2:?the objdump for the DLL}"
  cxxfilt="${objdump%objdump}c++filt"
  dump="$("$objdump" -p "$lib")"
  symbols="$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
    awk 'NR > 1 && NF { print $NF }' | "$cxxfilt")"
  imports="$(awk '/DLL Name:/ { print $3 }' <<<"$dump")"
  for dll in $imports; do
    case "${dll,,}" in
      sqlite3.dll | kernel32.dll | msvcrt.dll) ;;
      *) echo "unexpected import: $dll"; status=1 ;;
    esac
  done
else
  symbols="$(nm -D --defined-only -C "$lib" | cut -d' ' -f3-)"
fi
for required in \
  'ZNT::CPicRecHandlerInstance::InitDBHandler()' \
  'ZNT::CPicRecHandlerInstance::UninitDBHandler()' \
  'ZNT::CSnapnookImp::CreateSnapnookComponent(ZNT::IDBHandler*)' \
  'ZNT::CSnapnookImp::DestorySnapnookComponent()' \
  'ZNT::CRecordAccessInstance::CreateRecordAccessComponent(ZNT::IDBHandler*)' \
  'ZNT::IRenderComponent::IRenderComponent()' \
  'ZNT::SetLogLevel(int)' \
  'ZNT::GetLibraryVersion(int*, int*, int*)' \
  'ZNT::GetLibraryVersionString()' \
  'ZNT::ICatalogueUpkeep::Create(ZNT::IDBHandler*)' \
  'ZNT::ICatalogueQuery::Create(ZNT::IDBHandler*)' \
  'ZNT::IRetentionKeeper::Create(ZNT::IDBHandler*)'; do
  if ! grep -qxF "$required" <<<"$symbols"; then
    echo "missing export: $required"
    status=1
  fi
done

# Exported: the classes and interfaces of the host's contract (with their
# vtables and type information), and instantiations of the standard library
# that the compiler makes visible by its own rules (and a sanitizer's own
# markers in sanitizer builds).
# A template function's symbol starts with its return type.
allowed='^((typeinfo|typeinfo name|vtable|VTT) for )?([^ (]+ )?(ZNT::(CPicRecHandlerInstance|IDBHandler|ICatalogueUpkeep|ICatalogueUpkeepListen|ICatalogueQuery|ICatalogueScanListen|CatalogueWindowParam|CatalogueAlarm|CatalogueRecording|CatalogueAlarmRecordings|CatalogueDayStats|CatalogueVolumeStats|CatalogueStatsResult|CatalogueFinding|CatalogueCheckParam|CatalogueCheckResult|CatalogueRepairParam|CatalogueRepairResult|CatalogueBackupParam|CatalogueBackupResult|CatalogueQuarantineResult|CatalogueRetentionParam|CatalogueRetentionResult|IRetentionKeeper|CatalogueRetentionPolicy|RetentionScopeLimit|RetentionKeeperCounters|IFileSave|PicCaptureInfo|PicQueryParam|LocalRecordInfo|RecordQueryParam|IRenderComponent|IPicCapture|ISnapnookListen|CapRetInfo|ISnapnookComponent|CSnapnookImp|IRecordAccessListen|IRecordAccessComponent|CRecordAccessInstance|SetLogSink|SetLogLevel|GetLibraryVersion|GetLibraryVersionString)\b|std::|__gnu_cxx::|_init$|_fini$|operator (new|delete)|__(odr_asan|asan|tsan|ubsan|sanitizer))'
rc=0
unexpected="$(grep -vE "$allowed" <<<"$symbols")" || rc=$?
if [ $rc -gt 1 ]; then
  echo "bad pattern of allowed symbols"
  exit 2
fi
if [ -n "$unexpected" ]; then
  echo "symbols that should be hidden:"
  echo "$unexpected" | head -50
  status=1
fi
# Nothing of the tests' support code ships, not even hidden.
all_symbols="$(nm -C "$lib")"
if grep -q 'picrec_test::\|NTestClock' <<<"$all_symbols"; then
  echo "test support code inside the library"
  status=1
fi

[ $status -eq 0 ] && echo "exports ok: $(wc -l <<<"$symbols") symbols"
exit $status
