/*
 * Turns catalogue changes into checksummed binary frames, appends them to a file and reads them
 * back. A change passes through WriteEntry, which numbers and writes it under m_mutex, and then
 * Sync, which flushes under m_mutexSync so that writers need not wait for the disk. Reading walks
 * the bytes with Decode, by chunks in ReadFrom and whole in ReadEntries, and ends at a frame that
 * does not check out. A process-wide set of open names lets ListClosed leave out journals still in
 * use. After a failed write or flush the journal stays broken and takes no more frames.
 */
#include "db/CRecordJournal.h"

#include <atomic>
#include <cstring>
#include <set>
#include <utility>

#include "base/NPlatform.h"
#include "base/NPrintLog.h"
#include "base/NStr.h"

namespace ZNT {

using nox::NPlatform;

namespace {

// Create builds names with this and ParseName matches it; with another value, journals already on
// disk would no longer be found.
const char* const kInfix = ".rec-";
// A frame larger than this is taken as torn: no record comes near it.
const uint32_t kMaxPayload = 16 * 1024;

// The journals this process holds open, by file name: another handler of the
// same process must not replay them.
nox::NLock g_mutexOpen;
std::set<std::string> g_setOpen NOX_GUARDED_BY(g_mutexOpen);
// Shared by all journals of the process and used up by failed tries too, so the numbers in file
// names may skip.
std::atomic<uint32_t> g_nNextNumber{1};

uint32_t g_arrCrc[256];
// Entry n is the result of eight shift steps on n, which lets Crc32 take a whole byte at a time.
// For n = 128, seven shifts leave 1 and the eighth gives 0xEDB88320.
bool MakeCrcTable() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        g_arrCrc[n] = c;
    }
    return true;
}

// Low byte first whatever the host's byte order, as Reader::Get expects: 0x1234 is stored as 34 12
// 00 00.
void PutU32(std::string* pOut, uint32_t n) {
    for (int i = 0; i < 4; ++i) pOut->push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

void PutU64(std::string* pOut, uint64_t n) {
    for (int i = 0; i < 8; ++i) pOut->push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

// Stores a two-byte length and the characters without a terminator; strnlen keeps the scan inside
// the array.
template <size_t N>
void PutText(std::string* pOut, const char (&szText)[N]) {
    const size_t nLen = strnlen(szText, N);
    pOut->push_back(static_cast<char>(nLen & 0xFF));
    pOut->push_back(static_cast<char>((nLen >> 8) & 0xFF));
    pOut->append(szText, nLen);
}

void PutString(std::string* pOut, const std::string& str) {
    // 0xFFFF is the largest length the two-byte prefix can hold; a longer string is cut there.
    const size_t nLen = str.size() < 0xFFFF ? str.size() : 0xFFFF;
    pOut->push_back(static_cast<char>(nLen & 0xFF));
    pOut->push_back(static_cast<char>((nLen >> 8) & 0xFF));
    pOut->append(str, 0, nLen);
}

// Reads the payload's fields in order; any read past its end fails them all.
class Reader {
public:
    Reader(const char* p, size_t n) : m_p(reinterpret_cast<const unsigned char*>(p)), m_n(n) {}
    // A failed read returns 0 and moves nothing. m_bOk is never set back to true, so a caller can
    // read all its fields and check Ok once at the end.
    uint64_t Get(int nBytes) {
        // Compares with the bytes left; m_at never passes m_n, so the unsigned subtraction cannot
        // wrap.
        if (m_n - m_at < static_cast<size_t>(nBytes)) {
            m_bOk = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < nBytes; ++i) v |= static_cast<uint64_t>(m_p[m_at + i]) << (8 * i);
        m_at += static_cast<size_t>(nBytes);
        return v;
    }
    template <size_t N>
    void Text(char (&szOut)[N]) {
        const size_t nLen = static_cast<size_t>(Get(2));
        // nLen must stay below N to leave room for the terminator: a char[64] takes at most 63
        // characters.
        if (!m_bOk || nLen >= N || m_n - m_at < nLen) {
            m_bOk = false;
            return;
        }
        std::memcpy(szOut, m_p + m_at, nLen);
        szOut[nLen] = '\0';
        m_at += nLen;
    }
    std::string String() {
        const size_t nLen = static_cast<size_t>(Get(2));
        if (!m_bOk || m_n - m_at < nLen) {
            m_bOk = false;
            return std::string();
        }
        std::string str(reinterpret_cast<const char*>(m_p + m_at), nLen);
        m_at += nLen;
        return str;
    }
    bool Ok() const { return m_bOk; }

private:
    const unsigned char* m_p;
    size_t m_n;
    size_t m_at = 0;
    bool m_bOk = true;
};

// The folder (with its separator) and the file name of a library path.
void SplitPath(const std::string& strPath, std::string* pFolder, std::string* pName) {
    // The separator stays with the folder, so folder + name gives the path back; a path without
    // one yields an empty folder.
    const size_t nSep = strPath.find_last_of("\\/");
    *pFolder = nSep == std::string::npos ? std::string() : strPath.substr(0, nSep + 1);
    *pName = nSep == std::string::npos ? strPath : strPath.substr(nSep + 1);
}

// Reads a decimal number at *pAt that must be followed by cEnd, which is skipped, or by the end of
// the string when cEnd is 0. At least one digit is needed, and on failure neither output changes.
// On "12-34-1" with '-' it gives 12 and moves *pAt from 0 to 3.
bool ParseNumber(const std::string& s, size_t* pAt, char cEnd, int64_t* pOut) {
    size_t i = *pAt;
    int64_t v = 0;
    bool bNegative = i < s.size() && s[i] == '-';
    if (bNegative) ++i;
    const size_t nFirst = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
    if (i == nFirst) return false;
    if (cEnd ? (i >= s.size() || s[i] != cEnd) : i != s.size()) return false;
    *pOut = bNegative ? -v : v;
    *pAt = cEnd ? i + 1 : i;
    return true;
}

}  // namespace

uint32_t CRecordJournal::Crc32(const void* pData, size_t nLen) {
    // A function-local static is initialised once even when threads race here, so the table is
    // complete before its first use.
    static const bool bTable = MakeCrcTable();
    (void)bTable;
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < nLen; ++i) c = g_arrCrc[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    // With this final inversion and the all-ones start it is the common CRC-32: the text
    // "123456789" gives 0xCBF43926.
    return c ^ 0xFFFFFFFFu;
}

// The payload is built first because its length and CRC go ahead of it. The order and widths of
// the fields must match Decode exactly, or journals already on disk stop being readable.
void CRecordJournal::Encode(const Entry& entry, std::string* pOut) {
    std::string payload;
    payload.push_back(static_cast<char>(entry.nType));
    PutU64(&payload, entry.nSeq);
    if (entry.nType == kDurableLengths) {
        PutU32(&payload, static_cast<uint32_t>(entry.lengths.size()));
        for (const DurableLength& length : entry.lengths) {
            PutString(&payload, length.strFolder);
            PutString(&payload, length.strName);
            PutU64(&payload, static_cast<uint64_t>(length.nLength));
        }
        PutU32(pOut, static_cast<uint32_t>(payload.size()));
        PutU32(pOut, Crc32(payload.data(), payload.size()));
        pOut->append(payload);
        return;
    }
    const LocalRecordInfo& info = entry.info;
    PutU32(&payload, static_cast<uint32_t>(info.nProvider));
    PutU64(&payload, static_cast<uint64_t>(info.nLenth));
    PutU64(&payload, static_cast<uint64_t>(info.nStartTime));
    PutU64(&payload, static_cast<uint64_t>(info.nEndTime));
    PutU64(&payload, static_cast<uint64_t>(info.AlarmOccurTime));
    payload.push_back(info.bIsAlarm ? 1 : 0);
    PutU32(&payload, static_cast<uint32_t>(info.nAlarmType));
    PutText(&payload, info.szFilePath);
    PutText(&payload, info.szFileName);
    PutText(&payload, info.szDeptID);
    PutText(&payload, info.szDevID);
    PutText(&payload, info.szChnlID);
    PutText(&payload, info.szDevTitle);
    PutText(&payload, info.szChnlTitle);
    PutText(&payload, info.szAlarmDevId);
    PutU32(pOut, static_cast<uint32_t>(payload.size()));
    PutU32(pOut, Crc32(payload.data(), payload.size()));
    pOut->append(payload);
}

// Returns 0 for a frame that is cut short and for one that is damaged alike, so callers cannot
// tell them apart. *pEntry is written only on success.
size_t CRecordJournal::Decode(const char* pData, size_t nLen, Entry* pEntry) {
    if (!pData || !pEntry || nLen < 8) return 0;
    Reader head(pData, 8);
    const uint32_t nPayload = static_cast<uint32_t>(head.Get(4));
    const uint32_t nCrc = static_cast<uint32_t>(head.Get(4));
    // 9 bytes are the type and the sequence number, which every payload has, so the smallest frame
    // is 17 bytes. The length is checked against nLen before the CRC touches the payload.
    if (nPayload < 9 || nPayload > kMaxPayload || nLen - 8 < nPayload) return 0;
    const char* pPayload = pData + 8;
    if (Crc32(pPayload, nPayload) != nCrc) return 0;
    Reader in(pPayload, nPayload);
    Entry entry;
    entry.nType = static_cast<uint8_t>(in.Get(1));
    entry.nSeq = in.Get(8);
    if (entry.nType == kDurableLengths) {
        const uint32_t nCount = static_cast<uint32_t>(in.Get(4));
        // nCount comes from the file: if it claims more than the payload holds, the first read
        // past the end stops the loop and the frame is refused.
        for (uint32_t i = 0; in.Ok() && i < nCount && i < kMaxPayload; ++i) {
            DurableLength length;
            length.strFolder = in.String();
            length.strName = in.String();
            length.nLength = static_cast<int64_t>(in.Get(8));
            if (in.Ok()) entry.lengths.push_back(length);
        }
    } else if (entry.nType >= kNoteAdd && entry.nType <= kStopRow) {
        LocalRecordInfo& info = entry.info;
        info.nProvider = static_cast<int32_t>(in.Get(4));
        info.nLenth = static_cast<int64_t>(in.Get(8));
        info.nStartTime = static_cast<int64_t>(in.Get(8));
        info.nEndTime = static_cast<int64_t>(in.Get(8));
        info.AlarmOccurTime = static_cast<int64_t>(in.Get(8));
        info.bIsAlarm = in.Get(1) != 0;
        info.nAlarmType = static_cast<int32_t>(in.Get(4));
        in.Text(info.szFilePath);
        in.Text(info.szFileName);
        in.Text(info.szDeptID);
        in.Text(info.szDevID);
        in.Text(info.szChnlID);
        in.Text(info.szDevTitle);
        in.Text(info.szChnlTitle);
        in.Text(info.szAlarmDevId);
    }
    // A frame whose CRC holds but whose fields do not fit was never written
    // by this code: as torn.
    if (!in.Ok()) return 0;
    *pEntry = entry;
    return 8 + static_cast<size_t>(nPayload);
}

// Accepts the catalogue's name, the infix and exactly three numbers. For "a.db", the name
// "a.db.rec-120-99-3" gives process id 120 and start 99. A negative start parses too, as in
// "5--1-2". The outputs are set only when all three numbers fit.
bool CRecordJournal::ParseName(const std::string& strCatalogueName, const std::string& strName,
                               int64_t* pPid, int64_t* pStart) {
    const std::string strPrefix = strCatalogueName + kInfix;
    if (strName.size() <= strPrefix.size() || strName.compare(0, strPrefix.size(), strPrefix) != 0)
        return false;
    size_t nAt = strPrefix.size();
    int64_t nPid = 0, nStart = 0, nNumber = 0;
    if (!ParseNumber(strName, &nAt, '-', &nPid) || !ParseNumber(strName, &nAt, '-', &nStart) ||
        !ParseNumber(strName, &nAt, '\0', &nNumber)) {
        return false;
    }
    if (pPid) *pPid = nPid;
    if (pStart) *pStart = nStart;
    return true;
}

std::unique_ptr<CRecordJournal> CRecordJournal::Create(const std::string& strCatalogue) {
    if (strCatalogue.empty()) return nullptr;
    NPlatform& platform = NPlatform::Current();
    std::unique_ptr<CRecordJournal> p(new CRecordJournal());
    p->m_nOwnerPid = platform.ProcessId();
    p->m_nOwnerStart = platform.ProcessStartTime(p->m_nOwnerPid);
    std::string strFolder, strCatalogueName;
    SplitPath(strCatalogue, &strFolder, &strCatalogueName);
    FILE* pFile = nullptr;
    // A name already taken moves on to the next number, for at most 100 tries; a file that cannot
    // be opened ends the search at once.
    for (int nTry = 0; nTry < 100 && !pFile; ++nTry) {
        char szSuffix[96] = {};
        nox::NStr::sprintf_x(szSuffix, sizeof(szSuffix), "%lld-%lld-%u",
                             static_cast<long long>(p->m_nOwnerPid),
                             static_cast<long long>(p->m_nOwnerStart), g_nNextNumber.fetch_add(1));
        p->m_strName = strCatalogueName + kInfix + szSuffix;
        p->m_strPath = strFolder + p->m_strName;
        // A name left by an earlier handler of this process is its journal
        // still: never appended to, never truncated.
        if (platform.PathExists(p->m_strPath.c_str())) continue;
        {
            nox::NLockGuard lock(&g_mutexOpen);
            // The name is registered before the file exists; otherwise ListClosed on another
            // thread could see the new file and report it as closed.
            if (!g_setOpen.insert(p->m_strName).second) continue;
        }
        pFile = platform.OpenAppend(p->m_strPath.c_str(), true);
        if (!pFile) {
            nox::NLockGuard lock(&g_mutexOpen);
            g_setOpen.erase(p->m_strName);
            return nullptr;
        }
    }
    if (!pFile) return nullptr;
    {
        // No other thread sees the journal yet; from here on its destructor
        // closes the file.
        nox::NLockGuard lock(&p->m_mutex);
        p->m_pFile = pFile;
    }
    // The file's name is durable before a record in it is reported done.
    if (platform.SyncFolder(strFolder.c_str()) != 0) return nullptr;
    // Every frame goes to the file as it is written, so that a sync on any
    // thread covers the frames written before it.
    std::setvbuf(pFile, nullptr, _IONBF, 0);
    return p;
}

CRecordJournal::~CRecordJournal() {
    // The file is closed before its name leaves the set, so ListClosed cannot offer a journal that
    // is still open here.
    if (m_pFile) NPlatform::Current().CloseFile(m_pFile);
    nox::NLockGuard lock(&g_mutexOpen);
    g_setOpen.erase(m_strName);
}

uint64_t CRecordJournal::Append(uint8_t nType, const LocalRecordInfo& info) {
    Entry entry;
    entry.nType = nType;
    entry.info = info;
    return WriteAndSync(std::move(entry));
}

uint64_t CRecordJournal::AppendLengths(const std::vector<DurableLength>& lengths) {
    // An empty or oversized list is refused before anything is written, so this 0 does not break
    // the journal.
    if (lengths.empty() || lengths.size() > kLengthsPerFrame) return 0;
    Entry entry;
    entry.nType = kDurableLengths;
    entry.lengths = lengths;
    return WriteAndSync(std::move(entry));
}

uint64_t CRecordJournal::WriteAndSync(Entry entry) {
    const uint64_t nSeq = WriteEntry(std::move(entry), nullptr);
    // When Sync fails the frame is already in the file, so a result of 0 does not rule out that a
    // later reader finds the record.
    if (nSeq == 0 || Sync(nSeq) != 0) return 0;
    return nSeq;
}

uint64_t CRecordJournal::Write(uint8_t nType, const LocalRecordInfo& info, int64_t* pOffset) {
    Entry entry;
    entry.nType = nType;
    entry.info = info;
    return WriteEntry(std::move(entry), pOffset);
}

uint64_t CRecordJournal::WriteEntry(Entry entry, int64_t* pOffset) {
    nox::NLockGuard lock(&m_mutex);
    if (m_bBroken || !m_pFile) return 0;
    // Numbering and writing happen under one lock, so the order of frames in the file is the order
    // of their numbers.
    entry.nSeq = m_nAppended + 1;
    std::string frame;
    Encode(entry, &frame);
    if (NPlatform::Current().WriteFile(m_pFile, frame.data(), frame.size()) != frame.size()) {
        // Part of the frame may be in the file. Readers stop at it, so anything appended behind it
        // would never be read.
        m_bBroken = true;
        return 0;
    }
    // m_nBytes is still the start of this frame: after a first frame of 120 bytes, the second one
    // gets offset 120.
    if (pOffset) *pOffset = m_nBytes;
    m_nBytes += static_cast<int64_t>(frame.size());
    return ++m_nAppended;
}

int CRecordJournal::Sync(uint64_t nSeq) {
    nox::NLockGuard sync(&m_mutexSync);
    // Another thread's flush may have covered this frame during the wait for the lock. If 5, 6 and
    // 7 are written and the first caller flushes up to 7, the other two return here. A frame
    // already synced also still counts after the journal has broken.
    if (m_nSynced >= nSeq) return 0;
    FILE* pFile = nullptr;
    uint64_t nTarget = 0;
    {
        nox::NLockGuard lock(&m_mutex);
        if (m_bBroken) return -1;
        pFile = m_pFile;
        // Taken before the flush, because frames written while it runs may not be covered. m_mutex
        // is released first so that writers can go on; pFile stays open meanwhile, as CutIfAllUpTo
        // and Remove also need m_mutexSync.
        nTarget = m_nAppended;
    }
    if (NPlatform::Current().FlushFile(pFile) != 0) {
        nox::NLockGuard lock(&m_mutex);
        m_bBroken = true;
        return -1;
    }
    m_nSynced = nTarget;
    return 0;
}

// Reads through the path rather than m_pFile and takes no lock. *pNextOffset moves only past
// frames handed out, so the next call can start there.
int CRecordJournal::ReadFrom(int64_t nOffset, uint64_t nUpTo, size_t nMax,
                             std::vector<Entry>* pOut, int64_t* pNextOffset) {
    if (!pOut || !pNextOffset || nOffset < 0) return -2;
    pOut->clear();
    *pNextOffset = nOffset;
    // A chunk at a time: the whole file may be far larger than what is asked.
    const size_t kChunk = 1 << 20;
    std::string buf;
    size_t nHave = 0;  // bytes of buf not yet decoded, from nAt
    size_t nAt = 0;
    int64_t nFileAt = nOffset;
    while (pOut->size() < nMax) {
        // Drops the decoded bytes and keeps the rest: if a chunk ends 100 bytes into a frame,
        // those 100 move to the front and the next chunk follows them.
        if (nAt > 0) {
            buf.erase(0, nAt);
            nAt = 0;
        }
        nHave = buf.size();
        buf.resize(nHave + kChunk);
        const int64_t nRead =
            NPlatform::Current().ReadFileAt(m_strPath.c_str(), nFileAt, &buf[nHave], kChunk);
        if (nRead < 0) return -2;
        buf.resize(nHave + static_cast<size_t>(nRead));
        nFileAt += nRead;
        // Only a read of 0 bytes counts as the end of the file; after a short one the loop tries
        // again.
        bool bMore = nRead > 0;
        while (pOut->size() < nMax && nAt < buf.size()) {
            Entry entry;
            const size_t nTaken = Decode(buf.data() + nAt, buf.size() - nAt, &entry);
            if (nTaken == 0) break;  // cut at the chunk's end, or torn
            // A frame past nUpTo is a normal end: the result is 0 even when nothing was collected,
            // and the frame is left for a later call.
            if (entry.nSeq > nUpTo) return 0;
            pOut->push_back(entry);
            nAt += nTaken;
            *pNextOffset += static_cast<int64_t>(nTaken);
        }
        if (!bMore) break;
    }
    return pOut->empty() && nMax > 0 ? -2 : 0;
}

uint64_t CRecordJournal::LastAppended() {
    nox::NLockGuard lock(&m_mutex);
    return m_nAppended;
}

bool CRecordJournal::CutIfAllUpTo(uint64_t nUpTo, int64_t nMinBytes) {
    // Holding this lock keeps a running Sync from flushing the stream that is closed below.
    nox::NLockGuard sync(&m_mutexSync);
    nox::NLockGuard lock(&m_mutex);
    // A record appended since nUpTo was taken keeps the file: with nUpTo 7 and a last number of 8,
    // nothing is cut.
    if (m_bBroken || !m_pFile || m_nAppended != nUpTo || m_nBytes <= nMinBytes) return false;
    NPlatform& platform = NPlatform::Current();
    platform.CloseFile(m_pFile);
    m_pFile = platform.OpenAppend(m_strPath.c_str(), true);
    // m_pFile may be null from here on; the broken flag keeps WriteEntry and Sync from using it.
    if (!m_pFile || platform.FlushFile(m_pFile) != 0) {
        // Its changes are in the catalogue; later ones go without the journal.
        m_bBroken = true;
        return false;
    }
    // The buffering mode belongs to the stream, so the reopened one needs it set again.
    std::setvbuf(m_pFile, nullptr, _IONBF, 0);
    // Offsets start at 0 again while m_nAppended goes on, so an offset Write gave before the cut
    // must not be used afterwards.
    m_nBytes = 0;
    return true;
}

int CRecordJournal::Remove() {
    nox::NLockGuard sync(&m_mutexSync);
    nox::NLockGuard lock(&m_mutex);
    NPlatform& platform = NPlatform::Current();
    if (m_pFile) platform.CloseFile(m_pFile);
    m_pFile = nullptr;
    // Later writes fail from here on. The name stays in the open set until the destructor runs.
    m_bBroken = true;
    return platform.RemoveFile(m_strPath.c_str());
}

int CRecordJournal::ReadEntries(const std::string& strPath, std::vector<Entry>* pOut) {
    if (!pOut) return -2;
    pOut->clear();
    std::string bytes;
    const int nRead = NPlatform::Current().ReadWholeFile(strPath.c_str(), &bytes);
    if (nRead != 0) return nRead;
    size_t nAt = 0;
    while (nAt < bytes.size()) {
        Entry entry;
        const size_t nTaken = Decode(bytes.data() + nAt, bytes.size() - nAt, &entry);
        // The start of a frame is known only from the end of the one before, so nothing beyond
        // this point can be located. The entries read so far are kept and the result is still 0.
        if (nTaken == 0) {
            nox::NPrintLog::instance()->Log(
                __FILE__, __LINE__, __func__, "record", nox::NLOG_PROGRESS,
                "durable record %s: %zu bytes at its end are a torn frame, left out",
                strPath.c_str(), bytes.size() - nAt);
            break;
        }
        pOut->push_back(entry);
        nAt += nTaken;
    }
    return 0;
}

int CRecordJournal::IsGone(const std::string& strCatalogue, const std::string& strName) {
    std::string strFolder, strCatalogueName;
    SplitPath(strCatalogue, &strFolder, &strCatalogueName);
    nox::NFileStat stat;
    const int nStat = NPlatform::Current().StatPath((strFolder + strName).c_str(), &stat);
    // StatPath's -1 means nothing is there; other failures give -1 here, so that an unreadable
    // path is not taken for a removed journal.
    return nStat == -1 ? 1 : (nStat == 0 ? 0 : -1);
}

int CRecordJournal::ListClosed(const std::string& strCatalogue, std::vector<Found>* pOut) {
    if (!pOut) return -1;
    pOut->clear();
    std::string strFolder, strCatalogueName;
    SplitPath(strCatalogue, &strFolder, &strCatalogueName);
    std::vector<nox::NFolderEntry> entries;
    if (NPlatform::Current().ListFolder(strFolder.empty() ? "." : strFolder.c_str(), &entries) != 0)
        return -1;
    // Locking after the listing is enough: a journal is in the set before its file appears, so an
    // open one seen in the folder is found here.
    nox::NLockGuard lock(&g_mutexOpen);
    for (const nox::NFolderEntry& e : entries) {
        Found found;
        if (!e.stat.bIsFile ||
            !ParseName(strCatalogueName, e.strName, &found.nOwnerPid, &found.nOwnerStart) ||
            g_setOpen.count(e.strName) != 0) {
            continue;
        }
        found.strName = e.strName;
        found.strPath = strFolder + e.strName;
        pOut->push_back(found);
    }
    return 0;
}

}  // namespace ZNT
