#ifndef PICREC_TOOLS_CDEMOHOST_H
#define PICREC_TOOLS_CDEMOHOST_H

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <picrec.h>

#include "CDemoLog.h"
#include "CDemoPictureListener.h"
#include "CDemoRecordListener.h"
#include "CDemoRender.h"
#include "CDemoStreamFeeder.h"
#include "DemoRun.h"

namespace picrec_tools {

struct DemoOptions {
    std::string strDir = "picrec-demo";  // created; the demo works inside it
    int nSeconds = 5;                    // recording time
    int nStreams = 2;                    // streams recorded at once
    int nPictureType = 1;                // 0 BMP, 1 JPEG, 2 TIFF
    std::string strProgram = "picrec";   // how the closing hints name the tool
    bool bVerbose = false;               // the library's progress lines on standard error
};

// A complete host in one process: the database handler and both components
// from their exported factories, the demo's render component under the
// picture component, a continuous capture on each of two channels, and
// recordings of live streams fed at 4 Mbit/s each, followed by the
// catalogue and checks of every file against what was fed. Runs on the
// main thread; the library's defaults apply in the demo folder (catalogue
// LocalRes/LocalResDB.db, pictures in Picture/); recordings go to Record/.
class CDemoHost {
public:
    explicit CDemoHost(const DemoOptions& opt);
    // Shuts down whatever still runs, in the host's order.
    ~CDemoHost();
    CDemoHost(const CDemoHost&) = delete;
    CDemoHost& operator=(const CDemoHost&) = delete;

    // Exit code: 0 when every check held, 1 otherwise. Throws ToolError for
    // a folder that cannot be made or a component that does not start.
    int Run(std::ostream& out);

private:
    void EnterFolder(std::ostream& out);
    void StartComponents();
    void StartCaptures(std::ostream& out);
    void StartRecordings(std::ostream& out);
    void ReportProgress(std::ostream& out);
    void StopRecordings(std::ostream& out);
    // Feeders, sessions, render completions, picture component, record
    // component, in this order; idempotent.
    void ShutdownComponents();

    const DemoOptions m_opt;
    DemoRun m_run;
    // The library's log sink from construction on; goes after every component.
    CDemoLog m_log;

    ZNT::IDBHandler* m_pDBHandler = nullptr;  // released last (UninitDBHandler)
    std::unique_ptr<ZNT::CSnapnookImp> m_pSnapnookImp;
    ZNT::ISnapnookComponent* m_pPicture = nullptr;  // owned by CSnapnookImp
    CDemoRender m_render;
    CDemoPictureListener m_pictureListener;
    std::unique_ptr<ZNT::CRecordAccessInstance> m_pRecordInstance;
    ZNT::IRecordAccessComponent* m_pRecord = nullptr;  // owned by m_pRecordInstance
    CDemoRecordListener m_recordListener;

    // One per entry of m_run.lstStreams.
    std::vector<std::unique_ptr<CDemoStreamFeeder>> m_lstFeeders;
    std::vector<bool> m_lstStopped;
};

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_CDEMOHOST_H
