// What a content item shows and offers: its symbol, the lines of its row and tile, its play menu.

#include <QMenu>

#include <gtest/gtest.h>

#include "widgets/BrowseItems.h"
#include "widgets/PlayMenu.h"
#include "widgets/RowPainting.h"

namespace {

using ombrix::BrowseItem;
using ombrix::ItemKind;
using Kind = PlayMenuEntry::Kind;

// Builds an item with a fixed id and title and leaves the subtitle unset, which the second-line
// tests rely on, since an unset subtitle and an empty one give different results. The browsable
// flag is off unless a test asks for it.
BrowseItem make(ItemKind kind, bool playable, bool queueable, bool browsable = false) {
  BrowseItem item;
  item.id = "id";
  item.title = "Title";
  item.kind = kind;
  item.playable = playable;
  item.queueable = queueable;
  item.browsable = browsable;
  return item;
}

// A favourite is the one kind listed with more than one symbol, chosen by its flags. Playable but
// not queueable gives the radio waves; queueable, or neither playable nor queueable, gives the
// star.
TEST(BrowseItems, SymbolByKind) {
  struct Case {
    BrowseItem item;
    const char* symbol;
  };
  const Case cases[] = {
      {make(ItemKind::favourite, true, false), "dot.radiowaves.left.and.right"},
      {make(ItemKind::favourite, true, true), "star.fill"},
      {make(ItemKind::favourite, false, false), "star.fill"},
      {make(ItemKind::playlist, true, true), "music.note.list"},
      {make(ItemKind::radio, true, false), "dot.radiowaves.left.and.right"},
      {make(ItemKind::artist, false, false), "music.mic"},
      {make(ItemKind::album, true, true), "square.stack"},
      {make(ItemKind::track, true, true), "music.note"},
      {make(ItemKind::genre, false, false), "guitars"},
      {make(ItemKind::composer, false, false), "music.mic"},
      {make(ItemKind::folder, false, false), "folder"},
      {make(ItemKind::other, false, false), "music.note.list"},
  };
  // The kind's number is streamed on failure because the symbol alone does not tell which row
  // broke: artist and composer share one, as do playlist and other.
  for (const Case& c : cases) {
    EXPECT_EQ(BrowseItems::symbolName(c.item), QString::fromLatin1(c.symbol))
        << static_cast<int>(c.item.kind);
  }
  // The art source splits favourites by the same flags as the symbol: playable without being
  // queueable counts as radio, while a queueable one counts as a queue.
  EXPECT_EQ(BrowseItems::artSource(make(ItemKind::favourite, true, false)),
            ombrix::SourceKind::radio);
  EXPECT_EQ(BrowseItems::artSource(make(ItemKind::favourite, true, true)),
            ombrix::SourceKind::queue);
}

TEST(BrowseItems, SecondLinesAndHints) {
  // Neither playable nor queueable makes the favourite closed. It gets a subtitle only to show
  // that the fixed text wins over it in both the row and the tile.
  BrowseItem closed = make(ItemKind::favourite, false, false);
  closed.subtitle = "ignored";
  EXPECT_EQ(BrowseItems::rowSecondLine(closed), QStringLiteral("Open in the Sonos app"));
  EXPECT_EQ(BrowseItems::tileSecondLine(closed), QStringLiteral("Open in the Sonos app"));
  EXPECT_EQ(BrowseItems::rowHint(closed), QStringLiteral("Can only be played from the Sonos app"));

  BrowseItem track = make(ItemKind::track, true, true);
  // With no subtitle a row has no second line at all, while a tile still gets a single space.
  EXPECT_EQ(BrowseItems::rowSecondLine(track), std::nullopt);
  EXPECT_EQ(BrowseItems::tileSecondLine(track), QStringLiteral(" "));
  // An empty subtitle is not the same as an unset one: the row again has no second line, but the
  // tile now gets an empty string instead of the space.
  track.subtitle = "";
  EXPECT_EQ(BrowseItems::rowSecondLine(track), std::nullopt);
  EXPECT_EQ(BrowseItems::tileSecondLine(track), QString());
  track.subtitle = "Artist & Co";
  EXPECT_EQ(BrowseItems::rowSecondLine(track), QStringLiteral("Artist & Co"));
  EXPECT_EQ(BrowseItems::accessibleName(track), QStringLiteral("Title, Artist & Co"));
  EXPECT_EQ(BrowseItems::rowHint(track), QStringLiteral("Double-click to play"));
  // For a row, opening wins over playing: this album is playable too, yet being browsable decides
  // its hint.
  EXPECT_EQ(BrowseItems::rowHint(make(ItemKind::album, true, true, true)),
            QStringLiteral("Double-click to open"));
  // No item is valid input and gives an empty hint.
  EXPECT_EQ(BrowseItems::rowHint(std::nullopt), QString());
  // A tile's hint can differ from a row's: this favourite is browsable as well as playable, and
  // its hint is still to play.
  EXPECT_EQ(BrowseItems::tileHint(make(ItemKind::favourite, true, true, true)),
            QStringLiteral("Double-click to play"));
}

// Reduces a menu to kinds and texts so that one comparison covers its content, its order and its
// dividers. The play actions are dropped here and need a check of their own.
std::vector<std::pair<Kind, std::string>> shape(const std::vector<PlayMenuEntry>& entries) {
  std::vector<std::pair<Kind, std::string>> result;
  for (const PlayMenuEntry& e : entries) {
    result.emplace_back(e.kind, e.text.toStdString());
  }
  return result;
}

TEST(RowTexts, WhiteSpaceInATitleReadsAsOneSpace) {
  RowTexts texts;
  const QFont font;
  // Neither width may cut the text, so any difference from the expected string comes from the
  // white space. In the second title three characters, a return, a newline and a tab, become one
  // space.
  for (const int width : {-1, 4000}) {
    EXPECT_EQ(texts.elided(QStringLiteral("Static\nBloom"), font, width).text(),
              QStringLiteral("Static Bloom"));
    EXPECT_EQ(texts.elided(QStringLiteral("Side A\r\n\tSide B"), font, width).text(),
              QStringLiteral("Side A Side B"));
  }
}

TEST(PlayMenu, EntriesFollowTheItemAndTheHost) {
  using Shape = std::vector<std::pair<Kind, std::string>>;
  const Shape four = {{Kind::play, "Play Now"},
                      {Kind::play, "Play Next"},
                      {Kind::play, "Add to End of Queue"},
                      {Kind::play, "Replace Queue"}};
  // A stream: Play Now only.
  EXPECT_EQ(shape(PlayMenu::entries(make(ItemKind::favourite, true, false), false, false)),
            (Shape{{Kind::play, "Play Now"}}));
  // A queueable favourite: the four actions.
  EXPECT_EQ(shape(PlayMenu::entries(make(ItemKind::favourite, true, true), false, false)), four);
  // A closed favourite: the inert text alone.
  EXPECT_EQ(shape(PlayMenu::entries(make(ItemKind::favourite, false, false), true, false)),
            (Shape{{Kind::inert, "Open this favourite in the Sonos app"}}));
  // A browsable album where the host opens: Open, a divider, the four actions.
  Shape album = {{Kind::open, "Open"}, {Kind::divider, ""}};
  // Open and the divider come first, so the expected menu has 2 + 4 = 6 entries, in that order.
  album.insert(album.end(), four.begin(), four.end());
  EXPECT_EQ(shape(PlayMenu::entries(make(ItemKind::album, true, true, true), true, false)), album);
  // The same album in a host without opening: the four actions only.
  EXPECT_EQ(shape(PlayMenu::entries(make(ItemKind::album, true, true, true), false, false)), four);
  // Delete stands last after a divider, also for an item that cannot play.
  EXPECT_EQ(shape(PlayMenu::entries(make(ItemKind::playlist, false, false, true), true, true)),
            (Shape{{Kind::open, "Open"},
                   {Kind::divider, ""},
                   {Kind::divider, ""},
                   {Kind::remove, "Delete Playlist\u2026"}}));
  // Without Open or a divider the play entries start at index 0, so index 3 is Replace Queue. This
  // ties an entry's text to the action it carries, which the shapes above leave out.
  const auto actions = PlayMenu::entries(make(ItemKind::track, true, true), false, false);
  EXPECT_EQ(actions[3].action, ombrix::PlayAction::replaceQueue);
}

}  // namespace
