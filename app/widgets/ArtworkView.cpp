/*
 * Paints a square of cover art looked up in the model's image cache or, while none is there, a
 * symbol on an accent gradient. A new key, a new size or being shown starts a load through
 * restartLoad(), and hiding cancels it. A finished load hands over no image: it only asks for a
 * repaint, and paintEvent() looks in the cache again. m_hadImage remembers whether the cache held
 * the current art, so that artImagesChanged() can tell a dropped image from one that never came.
 */
#include "widgets/ArtworkView.h"

#include <QPainter>
#include <QPainterPath>

#include "model/AppModel.h"
#include "model/ArtImages.h"
#include "widgets/Symbol.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;
using ombrix::SourceKind;

ArtworkView::ArtworkView(ombrix::AppModel& model, double size, double cornerRadius, QWidget* parent)
    : QWidget(parent), m_model(model), m_size(size), m_cornerRadius(cornerRadius) {
  setObjectName(u"artworkView"_s);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFixedSize(sizeHint());
  // Decoration only: the texts beside it say what plays.
  setFocusPolicy(Qt::NoFocus);
  connect(&m_model, &ombrix::AppModel::artImagesChanged, this, &ArtworkView::artImagesChanged);
}

ArtworkView::~ArtworkView() = default;

// A value outside the enum ends at the waveform too, as the switch has no default.
QString ArtworkView::placeholderSymbol(SourceKind source) {
  switch (source) {
    case SourceKind::queue:
      return SymbolName::musicNoteList;
    case SourceKind::radio:
      return SymbolName::dotRadiowavesLeftAndRight;
    case SourceKind::lineIn:
      return SymbolName::cableConnector;
    case SourceKind::tv:
      return SymbolName::tv;
    case SourceKind::other:
      break;
  }
  return SymbolName::waveform;
}

QString ArtworkView::placeholderSymbol() const {
  return m_symbol.value_or(placeholderSymbol(m_source));
}

void ArtworkView::setArt(const std::optional<std::string>& artKey, SourceKind source) {
  if (artKey == m_artKey && source == m_source) {
    return;
  }
  const bool keyChanged = artKey != m_artKey;
  m_artKey = artKey;
  m_source = source;
  // The source only picks the placeholder, so a change of source alone repaints without a new
  // load.
  if (keyChanged) {
    // Taken again for the new key: the old key's answer would make artImagesChanged() see a loss
    // that never happened.
    m_hadImage = showsImage();
    restartLoad();
  }
  update();
}

void ArtworkView::setSymbol(const std::optional<QString>& symbol) {
  if (symbol != m_symbol) {
    m_symbol = symbol;
    update();
  }
}

void ArtworkView::setArtSize(double size) {
  if (size == m_size) {
    return;
  }
  m_size = size;
  // Needs the new m_size, which sizeHint() rounds to whole pixels.
  setFixedSize(sizeHint());
  m_hadImage = showsImage();
  restartLoad();
  update();
}

bool ArtworkView::showsImage() const {
  return m_model.artImage(m_artKey, m_size).has_value();
}

QSize ArtworkView::sizeHint() const {
  const int side = qRound(m_size);
  return {side, side};
}

void ArtworkView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  restartLoad();
}

void ArtworkView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  m_load.cancel();
  m_loadIdentity.clear();
}

void ArtworkView::artImagesChanged() {
  // The model starts its cache over when it is full, and drops internet art when that is turned
  // off: an image this view showed and no longer finds is asked for again.
  const bool shows = showsImage();
  if (m_hadImage && !shows) {
    // Without this, a load still pending for the same art would make restartLoad() return early.
    m_loadIdentity.clear();
    restartLoad();
  }
  m_hadImage = shows;
  update();
}

void ArtworkView::restartLoad() {
  // A hidden view loads nothing; showEvent() comes back here with the key and size set by then.
  if (!isVisible()) {
    return;
  }
  const QString identity = (m_artKey ? QString::fromStdString(*m_artKey) : QString()) + u'#' +
                           QString::number(ombrix::artBucket(m_size));
  // Sizes in one bucket share an identity, so a small resize lets the running load go on. Once it
  // has ended, the same art may be asked for again.
  if (identity == m_loadIdentity && m_load.isPending()) {
    return;
  }
  m_loadIdentity = identity;
  m_load.start(m_model.loadArt(m_artKey, m_size), [this] { update(); });
}

void ArtworkView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintArt(painter, QRectF(0, 0, width(), height()), m_cornerRadius,
           m_model.artImage(m_artKey, m_size), placeholderSymbol(), palette());
}

void ArtworkView::paintArt(QPainter& painter, const QRectF& frame, double cornerRadius,
                           const std::optional<QImage>& image, const QString& symbol,
                           const QPalette& palette) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(frame, cornerRadius, cornerRadius);
  // Intersected, so a clip the caller has set on the painter still holds.
  painter.setClipPath(clip, Qt::IntersectClip);

  if (image) {
    // Stretched to the square, as the art is meant to be square.
    painter.drawImage(frame, *image);
    painter.restore();
    return;
  }
  QColor accent = Typography::color(Tone::accent, palette);
  QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
  accent.setAlphaF(0.55F);
  gradient.setColorAt(0, accent);
  accent.setAlphaF(0.2F);
  gradient.setColorAt(1, accent);
  painter.fillPath(clip, gradient);

  QColor tint = Qt::white;
  tint.setAlphaF(0.85F);
  // About a third of the width, but at least 8: a frame 200 wide gets a symbol of 70, placed 65
  // from its left edge, and one 20 wide gets 8 instead of 7.
  const int side = qMax(8, qRound(0.35 * frame.width()));
  const QRect symbolRect(qRound(frame.center().x() - side / 2.0),
                         qRound(frame.center().y() - side / 2.0), side, side);
  Symbol::icon(symbol, tint).paint(&painter, symbolRect);
  painter.restore();
}
