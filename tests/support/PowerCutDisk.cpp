/*
 * Models durability with two layers. The live layer, m_mapInode, maps each current file name to a
 * number; the durable layer keeps bytes per number and entries per folder. Sync events copy state
 * from the real disk or the caller into the durable layer, and Durable walks that layer from the
 * root to build an image, which Restore can write back to the real folder. Because names and bytes
 * are joined only by the number, a file can have durable bytes without a durable name, or the
 * reverse.
 */
#include "support/PowerCutDisk.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace picrec_test {

namespace fs = std::filesystem;

namespace {

// Brings both separator styles to one form, so that paths can be compared as text: "C:\a\\b\"
// becomes "C:/a/b". A lone "/" is kept.
std::string Slashed(const std::string& strPath) {
    std::string out;
    for (char c : strPath) {
        const char s = c == '\\' ? '/' : c;
        if (s == '/' && !out.empty() && out.back() == '/') continue;
        out += s;
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Child(const std::string& strKey, const std::string& strName) {
    return strKey.empty() ? strName : strKey + "/" + strName;
}

}  // namespace

PowerCutDisk::PowerCutDisk(const std::string& strRoot) : m_strRoot(Slashed(strRoot)) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(fs::u8path(m_strRoot), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string strKey = Key(it->path().u8string());
        // A key without a slash sits directly in the root, whose key is the empty string;
        // "a/b/c.jpg" has the parent "a/b".
        const std::string strParent = strKey.find('/') == std::string::npos
                                          ? std::string()
                                          : strKey.substr(0, strKey.rfind('/'));
        const std::string strName = it->path().filename().u8string();
        Entry entry;
        if (it->is_directory()) {
            entry.bFolder = true;
            m_mapDir[strKey];
        } else {
            entry.nInode = InodeOf(strKey);
            m_mapDurable[entry.nInode] = Slurp(it->path());
        }
        m_mapDir[strParent][strName] = entry;
    }
}

std::string PowerCutDisk::Key(const std::string& strPath) const {
    const std::string strSlashed = Slashed(strPath);
    if (strSlashed == m_strRoot) return std::string();
    // The slash is part of the comparison so that a sibling with a longer name stays outside: for
    // the root "/tmp/r", "/tmp/r/a" gives "a" but "/tmp/rx/a" gives "!".
    if (strSlashed.compare(0, m_strRoot.size() + 1, m_strRoot + "/") != 0) return "!";
    return strSlashed.substr(m_strRoot.size() + 1);
}

int64_t PowerCutDisk::InodeOf(const std::string& strKey) {
    auto it = m_mapInode.find(strKey);
    if (it != m_mapInode.end()) return it->second;
    const int64_t nInode = m_nNextInode++;
    m_mapInode[strKey] = nInode;
    return nInode;
}

void PowerCutDisk::Created(const std::string& strPath) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::string strKey = Key(strPath);
    if (strKey == "!" || strKey.empty()) return;
    // Takes a fresh number even if the name had one before. The new file thus doesn't inherit the
    // durable bytes of its predecessor, and the folder's durable entry goes on pointing at the old
    // file until the folder is synced.
    m_mapInode[strKey] = m_nNextInode++;
}

void PowerCutDisk::SyncedFile(const std::string& strPath, const std::string& content) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::string strKey = Key(strPath);
    if (strKey == "!" || strKey.empty()) return;
    // Makes the bytes durable, not the name: the file shows up in an image only once its folder
    // has a durable entry for it.
    m_mapDurable[InodeOf(strKey)] = content;
    Fire();
}

void PowerCutDisk::SyncedFolder(const std::string& strPath) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::string strKey = Key(strPath);
    if (strKey == "!") return;
    std::map<std::string, Entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(fs::u8path(m_strRoot + (strKey.empty() ? "" : "/" + strKey)),
                                   ec),
         end;
         !ec && it != end; it.increment(ec)) {
        const std::string strName = it->path().filename().u8string();
        Entry entry;
        entry.bFolder = it->is_directory();
        if (!entry.bFolder) entry.nInode = InodeOf(Child(strKey, strName));
        entries[strName] = entry;
    }
    // Replaces the whole listing, so one sync makes new names durable and drops removed ones.
    // Subfolders are entered by name only; what they hold depends on their own syncs.
    m_mapDir[strKey] = entries;
    // Comes last, so that a callback asking for Durable sees this sync included.
    Fire();
}

void PowerCutDisk::Removed(const std::string& strPath) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Only the live name goes. The durable entry and bytes stay, which is what brings the file
    // back after a cut if its folder isn't synced first.
    m_mapInode.erase(Key(strPath));
}

void PowerCutDisk::OnSync(std::function<void(int)> fn) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_fnOnSync = std::move(fn);
}

void PowerCutDisk::Fire() {
    ++m_nSyncs;
    if (m_fnOnSync) m_fnOnSync(m_nSyncs);
}

PowerCutDisk::Image PowerCutDisk::Durable(Model model) const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Image image;
    Walk(std::string(), model, &image);
    return image;
}

void PowerCutDisk::Walk(const std::string& strKey, Model model, Image* pOut) const {
    if (!strKey.empty()) pOut->folders.insert(strKey);
    auto dir = m_mapDir.find(strKey);
    if (dir == m_mapDir.end()) return;  // made, never synced: empty
    for (const auto& named : dir->second) {
        const std::string strChild = Child(strKey, named.first);
        if (named.second.bFolder) {
            Walk(strChild, model, pOut);
            continue;
        }
        auto durable = m_mapDurable.find(named.second.nInode);
        // A durable name whose bytes were never synced yields an empty file.
        std::string content = durable == m_mapDurable.end() ? std::string() : durable->second;
        if (model == Model::kZeroTail) {
            // The size the file has now, if it still has a name.
            for (const auto& live : m_mapInode) {
                if (live.second != named.second.nInode) continue;
                std::error_code ec;
                const uintmax_t nSize = fs::file_size(fs::u8path(m_strRoot + "/" + live.first), ec);
                // Pads but never shortens: with 100 bytes synced and 160 in the file now, the
                // image holds those 100 followed by 60 zeros.
                if (!ec && nSize > content.size()) content.resize(nSize, '\0');
            }
        }
        pOut->files[strChild] = content;
    }
}

void PowerCutDisk::Restore(const Image& image) const {
    std::error_code ec;
    std::vector<fs::path> children;
    for (fs::directory_iterator it(fs::u8path(m_strRoot), ec), end; !ec && it != end;
         it.increment(ec))
        children.push_back(it->path());
    for (const fs::path& child : children) fs::remove_all(child, ec);
    // A parent sorts before its children.
    for (const std::string& strFolder : image.folders)
        fs::create_directories(fs::u8path(m_strRoot + "/" + strFolder), ec);
    for (const auto& file : image.files) {
        std::ofstream out(fs::u8path(m_strRoot + "/" + file.first), std::ios::binary);
        out.write(file.second.data(), static_cast<std::streamsize>(file.second.size()));
    }
}

}  // namespace picrec_test
