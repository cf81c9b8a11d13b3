/*
 * Keeps an in-memory index of the files saved below one root, sorting each into a hero's group or
 * one of two icon groups purely from its folder and file name. Walk fills the index from disk and
 * Apply updates it after a single transfer; both go through Add, which returns true only when the
 * index changed. SetCatalogue supplies the hero order and search keys that Select uses, and may
 * run before or after files are added. Select returns views that point into the tree, so take new
 * ones after it changes.
 */
#include "saved/saved_tree.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <tuple>
#include <utility>

#include "download/run_request.h"
#include "platform/files.h"
#include "platform/tree_walk.h"
#include "text/safename.h"

namespace qm::saved {
namespace {

namespace fs = std::filesystem;
using download::Kind;

// Text files carry the hero in the name: whatever follows the prefix in the stem is the group's
// key.
constexpr const char* HistoryPrefix = "历史上的TA_";
constexpr const char* StoryPrefix = "英雄故事_";
constexpr const char* ItemsCaption = "装备图标";
constexpr const char* InscriptionsCaption = "铭文图标";

struct FolderKind {
    Kind folder;
    PictureKind picture;
    bool numbered;  // "<hero>_<n>" names
};

// Add looks up a file's first folder here; a folder without a row is not taken as a picture
// folder.
constexpr std::array<FolderKind, 8> PictureFolders{{
    {Kind::SkinBig, PictureKind::SkinBig, true},
    {Kind::SkinMobile, PictureKind::SkinMobile, true},
    {Kind::SkinHead, PictureKind::SkinHead, true},
    {Kind::HeroHead, PictureKind::HeroHead, false},
    {Kind::HeroSkill, PictureKind::HeroSkill, true},
    {Kind::HeroCard, PictureKind::HeroCard, false},
    {Kind::ItemHead, PictureKind::ItemHead, false},
    {Kind::MingHead, PictureKind::MingHead, false},
}};

// Works byte by byte: in the C locale only ASCII letters change, so UTF-8 Chinese names pass
// through intact.
std::string Lowered(std::string s)
{
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

bool IsPictureFile(const fs::path& name)
{
    const std::string extension = Lowered(name.extension().string());
    return extension == ".jpg" || extension == ".png";
}

// "<name>_<digits>" splits into the name and the number; anything else is a name alone.
std::pair<std::string, int> SplitNumber(const std::string& stem)
{
    // The last underscore counts, so a name may hold others: "a_b_12" gives "a_b" and 12. At most
    // five digits are taken, which keeps the number far inside an int; "a_123456" stays a name
    // alone, with number 0.
    const std::size_t underscore = stem.rfind('_');
    if (underscore == std::string::npos || underscore == 0 || underscore + 1 == stem.size()
        || stem.size() - underscore > 6) {
        return {stem, 0};
    }
    int number = 0;
    for (std::size_t i = underscore + 1; i < stem.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(stem[i]))) {
            return {stem, 0};
        }
        number = number * 10 + (stem[i] - '0');
    }
    return {stem.substr(0, underscore), number};
}

// The path comes last so that two files with the same kind, number and name, such as a .jpg beside
// a .png, still have a fixed order and are both kept.
bool PictureBefore(const Picture& a, const Picture& b)
{
    return std::tie(a.kind, a.number, a.name, a.path) < std::tie(b.kind, b.number, b.name, b.path);
}

// Inserts in order; false when the file is already there.
bool InsertPicture(std::vector<Picture>& pictures, Picture picture)
{
    // Kind, number and name all derive from the path, so a file added twice sorts to the same
    // place and checking this one position finds the duplicate.
    const auto at = std::lower_bound(pictures.begin(), pictures.end(), picture, PictureBefore);
    if (at != pictures.end() && at->path == picture.path) {
        return false;
    }
    pictures.insert(at, std::move(picture));
    return true;
}

// Also true for the root itself, whose relative path is ".", and for a path ending in a slash,
// whose last part is empty.
bool HiddenComponent(const fs::path& relative)
{
    for (const fs::path& part : relative) {
        const std::string s = part.string();
        if (s.empty() || s[0] == '.') {
            return true;
        }
    }
    return false;
}

}  // namespace

// The enumerator's value is the index, so the captions must stay in the order of PictureKind.
const char* KindCaption(PictureKind kind)
{
    static constexpr std::array<const char*, PictureKindCount> captions{
        "皮肤海报", "皮肤大图", "皮肤头像", "英雄头像", "技能图标", "英雄卡片", "装备图标", "铭文图标",
    };
    return captions[static_cast<std::size_t>(kind)];
}

// This is the key that joins the catalogue to the tree: order_, keys_ and HeadOf all use it, and
// it must equal the hero's name as it stands in saved file names.
std::string FileNameOf(const catalog::Hero& hero)
{
    return platform::PathComponent(text::SafeNameOr(hero.cname, hero.ename));
}

SavedTree::SavedTree(fs::path root)
    : root_(std::move(root))
{
    items_.kind = GroupKind::Items;
    items_.name = ItemsCaption;
    inscriptions_.kind = GroupKind::Inscriptions;
    inscriptions_.name = InscriptionsCaption;
}

SavedTree SavedTree::Walk(const fs::path& root)
{
    SavedTree tree(root);
    platform::TreeVisitor visitor;
    // The walk reports paths relative to the root; Add expects them with the root in front and
    // strips it again.
    visitor.file = [&tree, &root](const fs::path& relative) { tree.Add(root / relative); };
    visitor.unreadable = [&tree, &root](const fs::path& relative, const std::string& reason) {
        tree.NoteUnreadable(root / relative, reason);
    };
    const std::string problem = platform::ForEachFileBelow(root, visitor);
    // A tree not made yet is simply empty; any other reason is said.
    std::error_code error;
    // symlink_status does not follow links, so a root that is a dangling link counts as present
    // and its problem is noted.
    if (!problem.empty() && fs::exists(fs::symlink_status(root, error))) {
        tree.NoteUnreadable(root, problem);
    }
    return tree;
}

// The count covers every call, while the kept list stops growing at MaxUnreadableKept.
void SavedTree::NoteUnreadable(fs::path path, const std::string& reason)
{
    ++unreadableCount_;
    if (unreadable_.size() < MaxUnreadableKept) {
        unreadable_.push_back({std::move(path), reason});
    }
}

void SavedTree::SetCatalogue(const std::vector<catalog::Hero>& heroes)
{
    order_.clear();
    keys_.clear();
    for (std::size_t i = 0; i < heroes.size(); ++i) {
        const std::string name = FileNameOf(heroes[i]);
        // When two heroes share a file name, emplace keeps the first one's position, while the
        // keys below collect both.
        order_.emplace(name, i);
        // The line breaks keep a search from matching across two keys: with "ab" and "105" stored,
        // "b1" finds nothing.
        keys_[name] += Lowered(heroes[i].id_name) + "\n" + heroes[i].ename + "\n";
    }
}

bool SavedTree::Apply(const transfer::FileOutcome& file)
{
    // Kept counts as well as Written, since the tree may not have seen that file yet.
    if (file.status != transfer::FileStatus::Written && file.status != transfer::FileStatus::Kept) {
        return false;
    }
    return Add(file.path);
}

Group* SavedTree::HeroGroupFor(const std::string& name)
{
    // The lookup creates a missing group, so Add calls this only once the folder, extension and
    // name have been accepted; otherwise a rejected file would leave an empty hero behind.
    Group& group = heroes_[name];
    group.name = name;
    return &group;
}

bool SavedTree::Add(const fs::path& path)
{
    // This compares text only and never touches the disk, so the path must be written in the same
    // form as root_. A path outside the root comes out empty or starting with "..".
    const fs::path relative = path.lexically_relative(root_);
    if (relative.empty() || *relative.begin() == ".." || HiddenComponent(relative)) {
        return false;
    }
    std::vector<std::string> parts;
    for (const fs::path& part : relative) {
        parts.push_back(part.string());
    }
    const std::string& folder = parts[0];
    const fs::path fileName = relative.filename();
    const std::string stem = fileName.stem().string();

    if (folder == download::KindName(Kind::HeroAudio)) {
        // Voice files lie exactly four parts deep: folder, hero, skin, then the line's .mp3.
        if (parts.size() != 4 || Lowered(fileName.extension().string()) != ".mp3") {
            return false;
        }
        Group* group = HeroGroupFor(parts[1]);
        // Skins and their lines stay sorted by name, so the lower bound is both the place to look
        // and the place to insert.
        auto skin = std::lower_bound(group->voices.begin(), group->voices.end(), parts[2],
                                     [](const VoiceSkin& s, const std::string& n) { return s.skin < n; });
        if (skin == group->voices.end() || skin->skin != parts[2]) {
            // Inserting may move the vector's elements, so the iterator is replaced by the one
            // insert returns.
            skin = group->voices.insert(skin, VoiceSkin{parts[2], {}});
        }
        auto line = std::lower_bound(skin->lines.begin(), skin->lines.end(), stem,
                                     [](const VoiceLine& l, const std::string& n) { return l.line < n; });
        // Lines are compared by stem: "a.MP3" after "a.mp3" is a duplicate, and the first path
        // stays.
        if (line != skin->lines.end() && line->line == stem) {
            return false;
        }
        skin->lines.insert(line, VoiceLine{stem, path});
        return true;
    }
    if (parts.size() != 2) {
        return false;
    }
    const bool isText = Lowered(fileName.extension().string()) == ".txt";
    if (folder == download::KindName(Kind::HeroHistory) || folder == download::KindName(Kind::HeroStory)) {
        const bool history = folder == download::KindName(Kind::HeroHistory);
        const std::string prefix = history ? HistoryPrefix : StoryPrefix;
        if (!isText || !stem.starts_with(prefix) || stem.size() == prefix.size()) {
            return false;
        }
        Group* group = HeroGroupFor(stem.substr(prefix.size()));
        fs::path& slot = history ? group->history : group->story;
        // A hero has one slot for each text; a different path for the same hero replaces the old
        // one and counts as a change.
        if (slot == path) {
            return false;
        }
        slot = path;
        return true;
    }
    if (!IsPictureFile(fileName)) {
        return false;
    }
    for (const FolderKind& kind : PictureFolders) {
        if (folder != download::KindName(kind.folder)) {
            continue;
        }
        // In folders without numbering the whole stem is the owner, so "x_2" there belongs to
        // "x_2", not to "x".
        auto [owner, number] = kind.numbered ? SplitNumber(stem) : std::pair<std::string, int>{stem, 0};
        Picture picture{kind.picture, stem, number, path};
        if (kind.picture == PictureKind::ItemHead) {
            return InsertPicture(items_.pictures, std::move(picture));
        }
        if (kind.picture == PictureKind::MingHead) {
            return InsertPicture(inscriptions_.pictures, std::move(picture));
        }
        Group* group = HeroGroupFor(owner);
        // The newest head file wins: if a hero has both a .jpg and a .png, the one added last is
        // shown.
        if (kind.picture == PictureKind::HeroHead) {
            group->head = path;
        }
        return InsertPicture(group->pictures, std::move(picture));
    }
    return false;
}

bool SavedTree::RemovePicture(const fs::path& path)
{
    const auto drop = [&path](Group& group) {
        return std::erase_if(group.pictures, [&path](const Picture& picture) { return picture.path == path; }) > 0;
    };
    // A path sits in one group at most, so the search ends at the first group that drops it.
    if (drop(items_) || drop(inscriptions_)) {
        return true;
    }
    for (auto hero = heroes_.begin(); hero != heroes_.end(); ++hero) {
        if (drop(hero->second)) {
            if (hero->second.head == path) {
                hero->second.head.clear();
            }
            if (hero->second.Empty()) {
                // Erasing invalidates the iterator and pointers to this group, so the loop must
                // not go on; the return below ends it.
                heroes_.erase(hero);
            }
            return true;
        }
    }
    return false;
}

// The caller passes the search text already lowered. A hero missing from the catalogue can be
// found by its group name only.
bool SavedTree::Matches(const Group& group, const std::string& lowered) const
{
    if (Lowered(group.name).find(lowered) != std::string::npos) {
        return true;
    }
    const auto keys = keys_.find(group.name);
    return keys != keys_.end() && keys->second.find(lowered) != std::string::npos;
}

std::vector<GroupView> SavedTree::Select(const Filter& filter) const
{
    const std::string lowered = Lowered(filter.search);
    const auto pass = [&filter](const Picture& picture) { return !filter.kind || picture.kind == *filter.kind; };

    std::vector<const Group*> heroes;
    for (const auto& [name, group] : heroes_) {
        heroes.push_back(&group);
    }
    // Catalogue heroes in its order, then the rest by name (the map's order).
    std::stable_sort(heroes.begin(), heroes.end(), [this](const Group* a, const Group* b) {
        const auto orderOf = [this](const Group* g) {
            const auto found = order_.find(g->name);
            // Heroes outside the catalogue all get the same position, so the sort has to be stable
            // to leave them in name order.
            return found == order_.end() ? order_.size() : found->second;
        };
        return orderOf(a) < orderOf(b);
    });

    std::vector<GroupView> views;
    for (const Group* group : heroes) {
        if (!lowered.empty() && !Matches(*group, lowered)) {
            continue;
        }
        // Without a kind filter, a group that is not Empty is listed even when its view holds no
        // pictures.
        GroupView view{group, {}};
        for (const Picture& picture : group->pictures) {
            if (pass(picture)) {
                view.pictures.push_back(&picture);
            }
        }
        // Under one kind a hero without such pictures has nothing to show.
        if (filter.kind ? view.pictures.empty() : group->Empty()) {
            continue;
        }
        views.push_back(std::move(view));
    }
    // Icon groups follow the heroes. Here the search tests each picture's name rather than the
    // group's, and a group with no hits is left out.
    for (const Group* icons : {&items_, &inscriptions_}) {
        GroupView view{icons, {}};
        for (const Picture& picture : icons->pictures) {
            if (pass(picture) && (lowered.empty() || Lowered(picture.name).find(lowered) != std::string::npos)) {
                view.pictures.push_back(&picture);
            }
        }
        if (!view.pictures.empty()) {
            views.push_back(std::move(view));
        }
    }
    return views;
}

// The result is an empty path when the hero has no group or no head picture.
fs::path SavedTree::HeadOf(const catalog::Hero& hero) const
{
    const Group* group = HeroGroup(FileNameOf(hero));
    return group ? group->head : fs::path();
}

// Unlike HeroGroupFor, this never creates a group, so asking about an unknown hero leaves the tree
// unchanged.
const Group* SavedTree::HeroGroup(const std::string& name) const
{
    const auto found = heroes_.find(name);
    return found == heroes_.end() ? nullptr : &found->second;
}

// Voice lines and texts are not counted.
std::size_t SavedTree::PictureCount() const
{
    std::size_t count = items_.pictures.size() + inscriptions_.pictures.size();
    for (const auto& [name, group] : heroes_) {
        count += group.pictures.size();
    }
    return count;
}

}  // namespace qm::saved
