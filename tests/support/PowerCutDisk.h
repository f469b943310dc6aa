#ifndef PICREC_TESTS_POWERCUTDISK_H
#define PICREC_TESTS_POWERCUTDISK_H

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace picrec_test {

// What a power cut leaves of the files and folders under one root folder, as
// a strict POSIX file system keeps them: a file's bytes are durable as of its
// last sync, and a name (of a file or a folder) only once the folder holding
// it was synced after the name was made; a removal, likewise, only once its
// folder is synced, so that a removed file whose removal was not synced comes
// back with its durable bytes. The real files are written as usual; this
// object only hears of the creations, syncs and removals (from
// PowerCutPlatform and PowerCutVfs) and keeps the durable image beside.
// Everything under the root when it is made counts as durable. Any thread.
class PowerCutDisk {
public:
    // What the bytes a file took after its last sync read as after the cut.
    enum class Model {
        kUnsyncedLost,  // gone: the file is as of its last sync
        kZeroTail,      // the file keeps its size, the unsynced tail reads as zeros
    };

    // What survives: folders and files relative to the root ('/' between).
    struct Image {
        std::set<std::string> folders;
        std::map<std::string, std::string> files;
    };

    explicit PowerCutDisk(const std::string& strRoot);

    // Events, with native or library paths (either separator).
    void Created(const std::string& strPath);
    // `content` is the file's whole content at its sync.
    void SyncedFile(const std::string& strPath, const std::string& content);
    void SyncedFolder(const std::string& strPath);
    void Removed(const std::string& strPath);

    // Called after each sync of a file or a folder, with the sync's count
    // from 1, under the object's lock (it may call Durable, nothing else).
    void OnSync(std::function<void(int)> fn);
    // What a power cut now would leave.
    Image Durable(Model model) const;
    // Empties the root and writes `image` into it.
    void Restore(const Image& image) const;

    // A path's form as a key: '/' separators, no trailing one, relative to
    // the root; "" for the root itself, "!" for a path outside it.
    std::string Key(const std::string& strPath) const;
    const std::string& Root() const { return m_strRoot; }

private:
    struct Entry {
        bool bFolder = false;
        int64_t nInode = 0;  // files only
    };
    int64_t InodeOf(const std::string& strKey);  // m_mutex held
    void Fire();                                 // m_mutex held
    void Walk(const std::string& strKey, Model model, Image* pOut) const;

    const std::string m_strRoot;  // '/' separators, no trailing one
    mutable std::recursive_mutex m_mutex;
    // guarded by m_mutex:
    int64_t m_nNextInode = 1;
    int m_nSyncs = 0;
    std::map<std::string, int64_t> m_mapInode;                     // live name -> file
    std::map<int64_t, std::string> m_mapDurable;                   // file -> bytes as of its sync
    std::map<std::string, std::map<std::string, Entry>> m_mapDir;  // folder -> durable entries
    std::function<void(int)> m_fnOnSync;
};

}  // namespace picrec_test

#endif  // PICREC_TESTS_POWERCUTDISK_H
