#pragma once
// The view-model of a screen: a QML-creatable object that holds a live model (db/live_model.h) built
// from its arguments. QML properties bound to those arguments rebind it: the model is built once the
// screen has set them all (componentComplete), and again once, on the next event-loop turn, after any
// of them changes. It is freed with the object, so with the screen that declares it; a pending
// rebind dies with it, and its queries stop listening to the database at once.
//
//   JournalRail { id: rail; sort: settings.journalSongSort }     // a subclass in a feature's QML
//   Repeater { model: rail.value.songs }
//
// A subclass declares its arguments as properties whose setters call argumentsChanged() when the
// value differs, and answers spec() for the present ones (none while they name nothing; the value is
// then null). It reads the screens' database that the interface installs at start, or the one a C++
// owner gives before completion. When that database goes first, the model goes with it and the last
// value stays. Main thread only.

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariant>
#include <memory>
#include <optional>

#include "db/live_model.h"

namespace tq::db {

// The database the screens' view-models read; installed by the interface at start and removed
// (null) when it goes.
void installScreenDatabase(Database* database);
Database* screenDatabase();

class ViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QVariant value READ value NOTIFY valueChanged)
  Q_PROPERTY(bool ready READ ready NOTIFY valueChanged)

 public:
  explicit ViewModel(QObject* parent = nullptr);
  ~ViewModel() override;

  // Reads `database` instead of the screens' database; call before completion.
  void setDatabase(Database* database);
  void classBegin() override {}
  // Binds the model to the arguments set so far; C++ owners call it once they have set them.
  void componentComplete() override;

  QVariant value() const { return toVariant(result()); }
  const tq::Json& result() const;
  // A model is bound for the present arguments.
  bool ready() const { return model_ != nullptr; }
  // How many times the model was bound to arguments.
  int binds() const { return binds_; }

 Q_SIGNALS:
  void valueChanged();

 protected:
  // For argument setters, after the value changed.
  void argumentsChanged();
  virtual std::optional<ModelSpec> spec() const = 0;
  // After the value changed, for subclasses that derive properties of their own from it.
  virtual void resultChanged() {}

 private:
  void bind();
  void notify();
  void databaseGone();

  QPointer<Database> database_;
  bool databaseGiven_ = false;
  std::unique_ptr<LiveModel> model_;
  tq::Json last_;
  bool complete_ = false;
  bool rebindPending_ = false;
  int binds_ = 0;
};

}  // namespace tq::db
