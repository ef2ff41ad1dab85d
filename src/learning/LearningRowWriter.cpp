#include "learning/LearningRowWriter.h"

#include "model/ModelContext.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/Console.h"
#include "platform/store/Database.h"

#include <QCoreApplication>

namespace corvanel {

struct LearningRowWriter::State {
    SerialQueue queue{QStringLiteral("com.corvanel.learning-tokens")};
    // Used on the queue's thread only: the unit of work over the store last written.
    QString path;
    std::unique_ptr<ModelContext> context;
};

LearningRowWriter::LearningRowWriter() : state_(std::make_unique<State>()) {}

LearningRowWriter& LearningRowWriter::shared() {
    static LearningRowWriter* writer = [] {
        auto* w = new LearningRowWriter;
        // Analyses read the language libraries' static tables: the queued
        // work (and every write handed over) ends with the application,
        // before they are destroyed.
        qAddPostRoutine([] {
            LearningRowWriter& ending = shared();
            ending.state_->queue.sync([&ending] { ending.state_->context.reset(); });
        });
        return w;
    }();
    return *writer;
}

SerialQueue& LearningRowWriter::queue() { return state_->queue; }

ModelContext* LearningRowWriter::context(const QString& path) {
    State& s = *state_;
    if (!s.context || s.path != path) {
        s.context.reset();
        s.path.clear();
        StoreError error;
        std::unique_ptr<Database> db = Database::open(path, &error, Database::OpenMode::ReadWrite);
        if (!db) {
            Console::print(QStringLiteral("❌ [LearningRowWriter] cannot open the store: ") + error.description());
            return nullptr;
        }
        s.context = std::make_unique<ModelContext>(std::shared_ptr<Database>(std::move(db)));
        s.path = path;
    }
    return s.context.get();
}

void LearningRowWriter::rollback() {
    if (state_->context)
        state_->context->rollback();
}

void LearningRowWriter::settleBeforeMainThreadWrite() {
    if (!state_->queue.isCurrent() && handedOff_.load() > 0)
        state_->queue.sync([] {});
}

}  // namespace corvanel
