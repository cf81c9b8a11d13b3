#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "catalog/catalogues.h"

namespace qm::download {

// Every kind of file the program saves; each has a folder of its own name below the
// output root.
enum class Kind : std::uint8_t {
    HeroHead,
    HeroSkill,
    HeroAudio,
    SkinBig,
    SkinHead,
    SkinMobile,
    HeroHistory,
    HeroStory,
    HeroCard,
    ItemHead,
    MingHead,
};
inline constexpr std::size_t KindCount = 11;

// "HeroHead", ...: the folder's name, and the kind's name on a command line.
std::string_view KindName(Kind kind);
std::optional<Kind> KindNamed(std::string_view name);

// The nine kinds of hero data, in the order the hero page shows their boxes.
inline constexpr std::array<Kind, 9> HeroKinds{Kind::HeroHead,    Kind::HeroSkill, Kind::HeroAudio,
                                               Kind::SkinBig,     Kind::SkinHead,  Kind::SkinMobile,
                                               Kind::HeroHistory, Kind::HeroStory, Kind::HeroCard};

// The kinds one hero can be downloaded for on its own, in the hero menu's order.
inline constexpr std::array<Kind, 8> SingleHeroKinds{Kind::HeroHead,  Kind::HeroSkill,  Kind::SkinBig,
                                                     Kind::SkinHead,  Kind::SkinMobile, Kind::HeroHistory,
                                                     Kind::HeroStory, Kind::HeroAudio};

class KindSet {
public:
    KindSet() = default;
    KindSet(std::initializer_list<Kind> kinds)
    {
        for (const Kind kind : kinds) {
            Add(kind);
        }
    }
    void Add(Kind kind) { bits_ |= Bit(kind); }
    bool Has(Kind kind) const { return (bits_ & Bit(kind)) != 0; }
    bool HasAnyOf(KindSet kinds) const { return (bits_ & kinds.bits_) != 0; }
    bool Empty() const { return bits_ == 0; }
    bool operator==(const KindSet&) const = default;

private:
    static std::uint16_t Bit(Kind kind) { return static_cast<std::uint16_t>(1u << static_cast<unsigned>(kind)); }
    std::uint16_t bits_ = 0;
};

// What one run downloads. Three shapes come from the window:
//   the hero data of every hero, for the ticked kinds (any of HeroKinds);
//   one kind of SingleHeroKinds for one hero (`hero` set);
//   the icons of every item (ItemHead) or inscription (MingHead).
struct RunRequest {
    KindSet kinds;
    std::optional<catalog::Hero> hero;

    static RunRequest HeroData(KindSet ticked) { return {ticked, std::nullopt}; }
    static RunRequest SingleHero(Kind kind, catalog::Hero chosen) { return {{kind}, std::move(chosen)}; }
    static RunRequest Icons(Kind kind) { return {{kind}, std::nullopt}; }

    bool IsSingleHero() const { return hero.has_value(); }
    bool IsIcons() const { return !hero && (kinds.Has(Kind::ItemHead) || kinds.Has(Kind::MingHead)); }
    bool IsHeroData() const { return !hero && !IsIcons(); }
    // The one kind of a single-hero or icon run.
    Kind OnlyKind() const;

    bool operator==(const RunRequest&) const = default;
};

}  // namespace qm::download
