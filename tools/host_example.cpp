// The smallest host: open the catalogue, record a few bytes of a stream
// into a file, and read the recording back from the catalogue. Run it in an
// empty folder: it creates LocalRes/LocalResDB.db and Record/ there.

#include <cstdint>
#include <cstdio>
#include <map>

#include <picrec.h>

int main() {
    ZNT::IDBHandler* pDB = ZNT::CPicRecHandlerInstance::InitDBHandler();
    int nExit = 1;
    {
        ZNT::CRecordAccessInstance recorder;
        ZNT::IRecordAccessComponent* pRec = recorder.CreateRecordAccessComponent(pDB);
        // Null texts: the default catalogue LocalRes/LocalResDB.db here.
        if (pRec->Init(nullptr, nullptr) == 0) {
            int nSession = pRec->CreateRecord(7, "42$1$0$1", 1, "Record", "Door", "Cam", 0, 1);
            if (nSession > 0 && pRec->StartRecord(nSession, true) == 0) {
                const unsigned char data[] = "live stream bytes";
                pRec->GetDataCallback()(7, 0, 0, 0, data, sizeof(data), pRec);
                // Writes out what is still queued, then catalogues the file.
                pRec->StopRecord(nSession);
                nExit = 0;
            }
        }
    }  // the holder's destructor catalogues the stopped recording

    ZNT::RecordQueryParam query;
    query.nStartTime = 0;
    query.nEndTime = INT64_MAX;
    query.vecChnlID.push_back("42$1$0$1");
    std::map<int, ZNT::LocalRecordInfo> rows;
    if (nExit == 0 && pDB->QueryRecordInfo(&query, &rows) == 0) {
        for (const auto& row : rows) {
            std::printf("%s %lld bytes\n", row.second.szFileName,
                        static_cast<long long>(row.second.nLenth));
        }
    }
    ZNT::CPicRecHandlerInstance::UninitDBHandler();
    return rows.empty() ? 1 : nExit;
}
