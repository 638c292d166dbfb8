/*
 * Wraps an ICU collation search that is opened once per term and pointed at one title after
 * another. If ICU can't be set up, m_icu stays null and matches falls back to Qt's
 * case-insensitive search.
 */
#include "content/TextMatch.h"

#include <unicode/ucol.h>
#include <unicode/usearch.h>

#include "widgets/TextPrompt.h"

namespace textmatch {

struct TitleMatcher::Icu {
  UCollator* collator = nullptr;
  UStringSearch* search = nullptr;
  ~Icu() {
    // The search uses the collator, so it is closed first.
    if (search != nullptr) {
      usearch_close(search);
    }
    if (collator != nullptr) {
      ucol_close(collator);
    }
  }
};

namespace {

// A single space: ICU refuses to open a search over an empty text.
constexpr UChar kPlaceholder[] = {u' ', 0};

}  // namespace

TitleMatcher::TitleMatcher(const QString& term, const QLocale& locale) : m_term(term) {
  if (m_term.isEmpty()) {
    return;
  }
  auto icu = std::make_unique<Icu>();
  UErrorCode status = U_ZERO_ERROR;
  const QByteArray name = locale.name().toUtf8();
  icu->collator = ucol_open(name.constData(), &status);
  if (U_FAILURE(status)) {
    // Returning early destroys the local Icu, which closes whatever was opened.
    return;
  }
  // Primary strength: base letters only, so case and accents do not count.
  ucol_setStrength(icu->collator, UCOL_PRIMARY);
  // ICU keeps a pointer to the term, not a copy: m_term must stay unchanged, and being declared
  // before m_icu it is destroyed after it.
  icu->search = usearch_openFromCollator(reinterpret_cast<const UChar*>(m_term.utf16()),
                                         static_cast<int32_t>(m_term.size()), kPlaceholder, 1,
                                         icu->collator, nullptr, &status);
  if (U_FAILURE(status)) {
    return;
  }
  m_icu = std::move(icu);
}

TitleMatcher::~TitleMatcher() = default;

bool TitleMatcher::matches(const QString& title) const {
  if (m_term.isEmpty()) {
    return true;
  }
  if (!m_icu) {
    // Without a collator, fall back to a plain case-insensitive search.
    return title.contains(m_term, Qt::CaseInsensitive);
  }
  if (title.isEmpty()) {
    return false;
  }
  UErrorCode status = U_ZERO_ERROR;
  // Moves the one shared search to a new text, so a matcher can't serve two threads at once,
  // although this method is const.
  usearch_setText(m_icu->search, reinterpret_cast<const UChar*>(title.utf16()),
                  static_cast<int32_t>(title.size()), &status);
  if (U_FAILURE(status)) {
    return false;
  }
  const int32_t at = usearch_first(m_icu->search, &status);
  return U_SUCCESS(status) && at != USEARCH_DONE;
}

QString searchTerm(const QString& text) {
  // A tab is a control character, not a space separator, and needs its own test.
  return textprompt::trimmed(
      text, [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; });
}

}  // namespace textmatch
