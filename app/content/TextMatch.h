#pragma once

// Whether a title contains a search term the way people expect of a search field: a substring
// search that ignores case and accents and follows the locale's collation, so "cafe ole" finds
// "Café Olé" and "BEAT" finds "Beatles". ICU's collation search at primary strength does this.

#include <QLocale>
#include <QString>

#include <memory>

namespace textmatch {

class TitleMatcher {
 public:
  // A matcher for `term` under `locale`'s collation. An empty term matches every title.
  explicit TitleMatcher(const QString& term, const QLocale& locale = QLocale());
  ~TitleMatcher();
  TitleMatcher(const TitleMatcher&) = delete;
  TitleMatcher& operator=(const TitleMatcher&) = delete;

  bool matches(const QString& title) const;

 private:
  struct Icu;
  QString m_term;
  std::unique_ptr<Icu> m_icu;
};

// The term of a search text: without spaces (every Unicode space separator) and tabs at either
// end; line breaks stay.
QString searchTerm(const QString& text);

}  // namespace textmatch
