/*
 * Turns whatever a core call threw into a CoreError value, and that value later into text for the
 * user. captureCoreCall enters fromCurrentException from its catch-all handler; userMessage then
 * chooses the text by the stored alternative.
 */
#include "model/CoreResult.h"

#include "bindings/WexoCore.h"

namespace ombrix {

QString localizedDescription(CoreUnavailable error) {
  switch (error) {
    case CoreUnavailable::notConnected:
      return QStringLiteral("Ombrix isn't connected to your speakers yet");
  }
  // Reached only for a value outside the enum; the text is then a null QString.
  return {};
}

CoreError CoreError::fromCurrentException() noexcept {
  try {
    // Rethrows the exception being handled so the handlers below can sort it by type. With none in
    // flight, a bare throw terminates the program.
    throw;
  } catch (const WexoError& e) {
    return CoreError(e);
  } catch (const BindingInternalError& e) {
    return CoreError(e);
  } catch (const CoreUnavailable& e) {
    return CoreError(e);
  } catch (const std::exception& e) {
    return CoreError(Other{e.what()});
  } catch (...) {
    return CoreError(Other{"unknown error"});
  }
}

QString CoreError::userMessage() const {
  struct Visitor {
    QString operator()(const WexoError& e) const {
      return QString::fromStdString(wexoErrorMessage(e));
    }
    QString operator()(CoreUnavailable e) const { return localizedDescription(e); }
    QString operator()(const BindingInternalError& e) const {
      return QString::fromStdString(e.errorDescription());
    }
    QString operator()(const Other& e) const { return QString::fromStdString(e.message); }
  };
  return std::visit(Visitor{}, m_value);
}

}  // namespace ombrix
