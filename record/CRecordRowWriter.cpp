/*
 * Sets up an ordered lane that keeps and retries catalogue changes, and forwards the public calls
 * to it. The constructor hands the lane its handler, its ticker and Log as the receiver of its
 * notes, then starts it; the destructor stops it. Queue, numbering and retries all rest with the
 * lane, so this class holds no lock of its own.
 */
#include "record/CRecordRowWriter.h"

#include <utility>

#include "base/NPrintLog.h"

namespace ZNT {

namespace {

// Log's refusal message says "every second", so the two have to change together.
const int kRetryMs = 1000;

nox::NOrderedLane::Config WriterConfig(CRecordRowWriter::Handler handler,
                                       CRecordRowWriter::Drained drained,
                                       nox::NOrderedLane::Noted noted, nox::NTicker* pTicker) {
    nox::NOrderedLane::Config config;
    config.ePolicy = nox::NOrderedLane::Policy::kKeepAndRetry;
    config.nMaxGroup = CRecordRowWriter::kMaxGroup;
    config.handler = std::move(handler);
    config.drained = std::move(drained);
    config.noted = std::move(noted);
    config.pTicker = pTicker;
    return config;
}

}  // namespace

// The lane's configuration takes the ticker's address, so the ticker is built first and, by the
// reverse order of destruction, outlives the lane.
CRecordRowWriter::CRecordRowWriter(Handler handler, Drained drained, nox::NTicker* pTicker)
    : m_pOwnTicker(pTicker ? nullptr : new nox::NTicker(kRetryMs)),
      m_lane(WriterConfig(std::move(handler), std::move(drained), &CRecordRowWriter::Log,
                          pTicker ? pTicker : m_pOwnTicker.get())) {
    // Last, with both members built; whatever the handler uses must be ready before this
    // constructor is called.
    m_lane.Start();
}

CRecordRowWriter::~CRecordRowWriter() { m_lane.Stop(); }

uint64_t CRecordRowWriter::Post(nox::NMessage* pMsg, const std::string& strKey) {
    uint64_t nSeq = 0;
    // The lane answers 0 for success, while 0 from this method means nothing was queued; real
    // numbers start at 1.
    return m_lane.Post(pMsg, strKey, &nSeq) == 0 ? nSeq : 0;
}

uint64_t CRecordRowWriter::LastPosted() { return m_lane.LastPosted(); }

size_t CRecordRowWriter::Queued() { return m_lane.Queued(); }

void CRecordRowWriter::WaitWritten(uint64_t nSeq) { m_lane.WaitDone(nSeq); }

bool CRecordRowWriter::Finish(int nMaxMs) { return m_lane.Finish(nMaxMs); }

size_t CRecordRowWriter::Drop() { return m_lane.Drop(); }

bool CRecordRowWriter::RunOnce() { return m_lane.RunOnce(); }

void CRecordRowWriter::Log(const std::vector<nox::NOrderedLane::Note>& notes) {
    // With no lock held, since the sink is the host's.
    nox::NPrintLog& log = *nox::NPrintLog::instance();
    for (const nox::NOrderedLane::Note& note : notes) {
        // A note with nGroup above 0 stands for a whole group and is named by its size, since no
        // single key describes it.
        const std::string strWhat =
            note.nGroup > 0 ? "a group of " + std::to_string(note.nGroup) + " changes"
                            : note.strKey;
        if (note.nResult < 0) {
            log.Log(__FILE__, __LINE__, __func__, "record", nox::NLOG_FAILURE,
                    "catalogue change of type %d for %s not taken (result %d); kept and tried "
                    "again every second, the other files' changes go on",
                    note.nType, strWhat.c_str(), note.nResult);
        } else {
            // The attempt that succeeded is not among the refusals: after 3 refusals the change is
            // logged as written at attempt 4.
            log.Log(__FILE__, __LINE__, __func__, "record", nox::NLOG_PROGRESS,
                    "catalogue change of type %d for %s written at attempt %u", note.nType,
                    strWhat.c_str(), note.nRefusals + 1);
        }
    }
}

}  // namespace ZNT
