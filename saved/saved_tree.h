#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog/catalogues.h"
#include "transfer/file_observer.h"

namespace qm::saved {

// What a picture shows, in the order a hero's group lists them.
enum class PictureKind { SkinBig, SkinMobile, SkinHead, HeroHead, HeroSkill, HeroCard, ItemHead, MingHead };
inline constexpr std::size_t PictureKindCount = 8;

// The kind's name as the filter and the window show it (UTF-8).
const char* KindCaption(PictureKind kind);

struct Picture {
    PictureKind kind = PictureKind::SkinBig;
    std::string name;  // the file's name without its extension, as on disk (UTF-8)
    int number = 0;    // the skin or skill number; 0 for a file without one
    std::filesystem::path path;
};

struct VoiceLine {
    std::string line;  // the file's name without ".mp3"
    std::filesystem::path path;
};

struct VoiceSkin {
    std::string skin;
    std::vector<VoiceLine> lines;  // by name
};

enum class GroupKind { Hero, Items, Inscriptions };

// One hero's saved files, or the item or inscription icons.
struct Group {
    GroupKind kind = GroupKind::Hero;
    std::string name;               // the hero's name as its files carry it; the icon groups' captions
    std::filesystem::path head;     // its HeroHead picture; empty when none is saved
    std::vector<Picture> pictures;  // by kind, then number, then name
    std::vector<VoiceSkin> voices;  // by skin name
    std::filesystem::path history;  // empty when not saved
    std::filesystem::path story;

    bool Empty() const { return pictures.empty() && voices.empty() && history.empty() && story.empty(); }
};

struct Filter {
    std::optional<PictureKind> kind;  // none: every kind
    std::string search;               // UTF-8; Latin letters match either case
};

// A group that passes a filter, with those of its pictures that do.
struct GroupView {
    const Group* group = nullptr;
    std::vector<const Picture*> pictures;
};

// A folder below the root that the walk could not read, and why (UTF-8).
struct UnreadableFolder {
    std::filesystem::path path;
    std::string reason;
};

// What is saved under one output tree (the "王者荣耀" folder), by hero and kind. Built by
// one walk of the disk, then kept current from a run's file events alone. Not
// thread-safe: walk on a worker, then hand the result to its one user.
class SavedTree {
public:
    SavedTree()
        : SavedTree(std::filesystem::path())
    {
    }
    explicit SavedTree(std::filesystem::path root);

    // Reads the whole tree below `root`; blocking, so never on the GUI thread. Hidden
    // names (temporaries, the early-answers folder) and links are passed over.
    // A folder that cannot be read is passed over and named in Unreadable().
    static SavedTree Walk(const std::filesystem::path& root);

    // The folders the walk could not read: the first MaxUnreadableKept of them, and how many
    // there were in all (the root itself among them when it could not be read).
    static constexpr std::size_t MaxUnreadableKept = 20;
    const std::vector<UnreadableFolder>& Unreadable() const { return unreadable_; }
    std::size_t UnreadableCount() const { return unreadableCount_; }

    const std::filesystem::path& Root() const { return root_; }

    // The hero catalogue orders the groups and lets search find a hero by its pinyin
    // name (id_name) and its number (ename). Without it groups go by name.
    void SetCatalogue(const std::vector<catalog::Hero>& heroes);

    // A file a run reported: one written or kept below the root joins the tree (kept ones
    // are normally there already); failed, missing and stopped files change nothing.
    // Returns whether the tree changed.
    bool Apply(const transfer::FileOutcome& file);
    // Adds one file below the root when it is something the tree shows.
    bool Add(const std::filesystem::path& path);
    // Takes a picture out (the user moved it away); a hero left with nothing goes too.
    // Returns whether the tree changed.
    bool RemovePicture(const std::filesystem::path& path);

    // The groups that pass the filter, heroes first (catalogue order), then items, then
    // inscriptions.
    std::vector<GroupView> Select(const Filter& filter) const;

    // The saved HeroHead picture of a catalogue hero; empty when there is none.
    std::filesystem::path HeadOf(const catalog::Hero& hero) const;
    const Group* HeroGroup(const std::string& name) const;
    std::size_t PictureCount() const;

private:
    Group* HeroGroupFor(const std::string& name);
    bool Matches(const Group& group, const std::string& lowered) const;

    void NoteUnreadable(std::filesystem::path path, const std::string& reason);

    std::filesystem::path root_;
    std::vector<UnreadableFolder> unreadable_;
    std::size_t unreadableCount_ = 0;
    std::map<std::string, Group> heroes_;
    Group items_;
    Group inscriptions_;
    // Per file name of a catalogue hero: its place in the catalogue and its search keys.
    std::unordered_map<std::string, std::size_t> order_;
    std::unordered_map<std::string, std::string> keys_;
};

// The file name a catalogue hero's files go by (UTF-8), as the downloads make it.
std::string FileNameOf(const catalog::Hero& hero);

}  // namespace qm::saved
