// Every text the uninstaller shows, in one table. A text is a wsprintfA
// format; the item texts take three strings: the item's prefix, its path or
// key, and what it starts or names.
#pragma once

#include "product/uninstall/table.h"

enum class EText {
    kNothing,  // says nothing
    // Messages.
    kQuestion,
    kNothingHere,
    kBusy,
    kRemoved,
    kNotCompletely,
    kStaysLine,
    kRunAgain,
    kNoOwnFolder,
    kCannotPrepare,
    kError,
    // What the report says of an item that stays.
    kItem,
    kNotInstalled,
    kLinkLeft,
    kStarts,
    kNames,
    kFolderKept,
    kCount
};

// Where a text goes in the final message.
enum class EPlace {
    kNowhere,
    kMessage,  // a message, or a part of one
    kItem,     // a line of its own among the items that stay
    kNote,     // after "removed": why the folder stays
};

struct CText {
    EText key;
    EPlace place;
    const char* pszFormat;
};

inline constexpr CText kTexts[] = {
    { EText::kNothing, EPlace::kNowhere, "" },
    { EText::kQuestion, EPlace::kMessage, "Do you want to remove Quorlax for Text and all of its components from %s?" },
    { EText::kNothingHere, EPlace::kMessage, "There is nothing of Quorlax for Text to remove in %s." },
    { EText::kBusy, EPlace::kMessage,
        "Another Uninstall of Quorlax for Text is at work. This one removed nothing; run Uninstall again "
        "once the other has finished." },
    { EText::kRemoved, EPlace::kMessage, "Quorlax for Text was removed from your computer." },
    { EText::kNotCompletely, EPlace::kMessage,
        "Quorlax for Text was not removed completely. These items are still there:\r\n" },
    { EText::kStaysLine, EPlace::kMessage, "\r\n%s" },
    { EText::kRunAgain, EPlace::kMessage,
        "\r\n\r\nClose any program that may be using them and run Uninstall again, or remove them yourself." },
    { EText::kNoOwnFolder, EPlace::kMessage, "Uninstall could not find its own folder." },
    { EText::kCannotPrepare, EPlace::kMessage, "Uninstall could not prepare the removal." },
    { EText::kError, EPlace::kMessage, "%s\r\n\r\n%s\r\nNothing was removed." },
    { EText::kItem, EPlace::kItem, "%s%s" },
    { EText::kNotInstalled, EPlace::kItem, "%s%s (not the file Setup installed)" },
    { EText::kLinkLeft, EPlace::kItem, "%s%s (a link, left as it is)" },
    { EText::kStarts, EPlace::kItem, "%s%s (starts %s)" },
    { EText::kNames, EPlace::kItem, "%s%s (names %s)" },
    { EText::kFolderKept, EPlace::kNote,
        "\r\n\r\nThe folder %s%s was left in place because it holds files that Setup did not install." },
};
static_assert(IsIndexedByKey(kTexts), "a text for every EText, in its order");

inline const char* TextOf(EText text)
{
    return RowOf(kTexts, text).pszFormat;
}
