#ifndef PICREC_DB_CRECORDJOURNAL_H
#define PICREC_DB_CRECORDJOURNAL_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CatalogueRecords.h"
#include "base/NLock.h"

namespace ZNT {

// The durable record of one process's catalogue changes: an append-only file
// beside the catalogue that no other process opens while its owner runs.
// A change the record component reports done is appended here and synced
// before the call returns; the catalogue is brought up to date from it
// afterwards, by this process's row writer or, when the owner is gone, by
// the next CDBHandler::Init (docs/design.md, "The durable record").
//
// File: `<catalogue file>.rec-<pid>-<start>-<n>` (owner's process id, its
// start time, a number counting the journals this process opened). Each
// record is a frame: payload length (u32), CRC-32 of the payload (u32), the
// payload: type (u8), sequence number (u64, 1, 2, ... within the file's
// life), then the type's fields. A reader stops at the first frame that is
// cut short or fails its CRC (a crash in the middle of an append); a type it
// does not know is handed on with its number, for the caller to keep.
//
// Thread-safe: Append may run on many threads at once; their syncs are
// shared (one fsync covers every frame written before it).
class CRecordJournal {
public:
    // Record types; new ones get new numbers, never a reused one.
    enum Type : uint8_t {
        kNoteAdd = 1,   // a recording in progress: its note
        kNoteDrop = 2,  // a recording whose file was never made: drop its note
        kAlarmRow = 3,  // one more alarm row of a running recording
        kStopRow = 4,   // a stopped recording's row (end time and length set)
        kDurableLengths = 5,  // the durable lengths of running recordings' files
    };

    // How many bytes at the start of a running recording's file are on
    // stable storage (the file was synced after they were written).
    struct DurableLength {
        std::string strFolder;  // as the note's szFilePath
        std::string strName;    // as the note's szFileName
        int64_t nLength = 0;
    };
    // Most lengths in one frame: a frame stays far below the torn-frame size
    // with any folder and name.
    static constexpr size_t kLengthsPerFrame = 16;

    struct Entry {
        uint8_t nType = 0;
        uint64_t nSeq = 0;
        LocalRecordInfo info;  // every type but kDurableLengths
        std::vector<DurableLength> lengths;  // kDurableLengths
    };

    // A journal file found beside a catalogue.
    struct Found {
        std::string strPath;  // library form, system code page
        std::string strName;  // the file name alone
        int64_t nOwnerPid = 0;
        int64_t nOwnerStart = 0;
    };

    // Makes a new, empty journal of this process beside the catalogue file
    // `strCatalogue` (its path in library form, system code page). Null when
    // the file cannot be made.
    static std::unique_ptr<CRecordJournal> Create(const std::string& strCatalogue);
    // Closes the file; it stays on disk unless Remove ran.
    ~CRecordJournal();
    CRecordJournal(const CRecordJournal&) = delete;
    CRecordJournal& operator=(const CRecordJournal&) = delete;

    // Appends one record and syncs it: its sequence number, or 0 when it
    // could not be written or synced. After a failure the journal is broken
    // (a frame may be torn): every later Append gives 0.
    uint64_t Append(uint8_t nType, const LocalRecordInfo& info);
    // Appends one kDurableLengths record of at most kLengthsPerFrame
    // lengths and syncs it, as Append.
    uint64_t AppendLengths(const std::vector<DurableLength>& lengths);
    // Append in two steps, for a caller that orders its own work by the
    // numbers: Write puts the frame in the file without syncing it (its
    // number, and in `*pOffset` where the frame starts; 0 on failure, which
    // breaks the journal), Sync makes every frame up to `nSeq` durable (0,
    // or -1 when it could not: the journal is broken).
    uint64_t Write(uint8_t nType, const LocalRecordInfo& info, int64_t* pOffset);
    int Sync(uint64_t nSeq);
    // Reads back the records of this journal from the frame at `nOffset`
    // (an offset Write gave, or one this call gave as `*pNextOffset`), at
    // most `nMax` of them and none numbered past `nUpTo`. 0; -2 when the
    // file cannot be read or holds no whole frame there.
    int ReadFrom(int64_t nOffset, uint64_t nUpTo, size_t nMax, std::vector<Entry>* pOut,
                 int64_t* pNextOffset);
    // The number of the last record appended (0: none).
    uint64_t LastAppended();
    // Empties the file when `nUpTo` is still the last record appended and
    // the file holds more than `nMinBytes`: every change in it is in the
    // catalogue. Numbers go on from there. True when it did.
    bool CutIfAllUpTo(uint64_t nUpTo, int64_t nMinBytes);
    // Closes and removes the file (every change in it is in the catalogue).
    // 0, or -1 when it stays.
    int Remove();

    // Constant after Create.
    const std::string& Name() const { return m_strName; }
    const std::string& Path() const { return m_strPath; }
    int64_t OwnerPid() const { return m_nOwnerPid; }
    int64_t OwnerStart() const { return m_nOwnerStart; }

    // The records of journal `strPath` in order, up to the first torn frame.
    // 0; -1 when nothing is at the path; -2 when it cannot be read.
    static int ReadEntries(const std::string& strPath, std::vector<Entry>* pOut);
    // The journals beside `strCatalogue` that no journal object of this
    // process holds open. 0, or -1 when the folder cannot be listed.
    static int ListClosed(const std::string& strCatalogue, std::vector<Found>* pOut);
    // Whether journal `strName` beside `strCatalogue` is gone: 1 nothing is
    // there, 0 its file is, -1 it cannot be told.
    static int IsGone(const std::string& strCatalogue, const std::string& strName);
    // Reads the owner out of a journal's file name; false for another name.
    static bool ParseName(const std::string& strCatalogueName, const std::string& strName,
                          int64_t* pPid, int64_t* pStart);

    // One frame of `entry`, appended to `*pOut`.
    static void Encode(const Entry& entry, std::string* pOut);
    // The frame at `pData` (at most `nLen` bytes) into `*pEntry`: the bytes
    // it takes, or 0 when it is cut short or fails its CRC.
    static size_t Decode(const char* pData, size_t nLen, Entry* pEntry);
    static uint32_t Crc32(const void* pData, size_t nLen);

private:
    CRecordJournal() = default;
    // Writes `entry` under the next number without syncing it, as Write.
    uint64_t WriteEntry(Entry entry, int64_t* pOffset);
    // WriteEntry, then Sync up to it: its number, or 0 when either failed.
    uint64_t WriteAndSync(Entry entry);

    // Constant after Create.
    std::string m_strPath;
    std::string m_strName;
    int64_t m_nOwnerPid = 0;
    int64_t m_nOwnerStart = 0;

    nox::NLock m_mutex;
    FILE* m_pFile NOX_GUARDED_BY(m_mutex) = nullptr;
    uint64_t m_nAppended NOX_GUARDED_BY(m_mutex) = 0;
    int64_t m_nBytes NOX_GUARDED_BY(m_mutex) = 0;
    bool m_bBroken NOX_GUARDED_BY(m_mutex) = false;

    // Taken before m_mutex, never the other way round.
    nox::NLock m_mutexSync NOX_ACQUIRED_BEFORE(m_mutex);
    uint64_t m_nSynced NOX_GUARDED_BY(m_mutexSync) = 0;
};

}  // namespace ZNT

#endif  // PICREC_DB_CRECORDJOURNAL_H
