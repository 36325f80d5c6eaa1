#include "kestrune/ui/workers/background.h"
#include "kestrune/ui/workers/workers.h"
#include "ui/support.h"

#include "support/online_fixtures.h"
#include "support/temp_dir.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <stdexcept>

namespace test_workers {

using namespace kestrune::ui::workers;
using testing_support::LocalServer;
using testing_support::route;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::test_certificates;

// A monitor over empty system folders: every sample is empty, and quick.
kestrune::system::monitor::Monitor quiet_monitor(const TempDir& root) {
    // Nothing is created under these two paths here, and the lookup finds nothing, so samples do
    // not depend on the computer running the tests.
    return kestrune::system::monitor::Monitor(kestrune::system::gpu_detect::Vendor::unknown, "", (root / "sys").string(), (root / "proc").string(),
                                      [](std::string_view) { return std::nullopt; });
}

class TestWorkers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void monitor_samples_and_stops_while_sleeping() {
        TempDir root;
        MonitorWorker worker(quiet_monitor(root), 1.0);
        QSignalSpy sampled(&worker, &MonitorWorker::sampled);
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(sampled.count(), 1, 3000);
        QTest::qWait(150);  // well inside the one-second sleep
        QElapsedTimer clock;
        clock.start();
        QVERIFY(worker.stop());
        // About 850 ms of the sleep remain when stop() is called, so returning within 500 ms shows
        // that it wakes the thread instead of waiting the interval out.
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!worker.isRunning());
    }

    // A failing lookup counts as not found; the jobs after it still run.
    void art_worker_goes_on_after_a_failing_job() {
        const ArtWorker::Finder finder = [](const std::string& key, const std::string& kind) -> std::optional<std::filesystem::path> {
            if (key == "bad") throw std::runtime_error("no network");
            if (key == "none") return std::nullopt;
            return std::filesystem::path("/art/" + key + "_" + kind + ".jpg");
        };
        ArtWorker worker(finder, {{"bad", "cover"}, {"none", "cover"}, {"570", "cover"}, {"570", "hero"}});
        QSignalSpy loaded(&worker, &ArtWorker::loaded);
        worker.start();
        // QSignalSpy records in the thread that emits, so no event loop is needed here, and the
        // counts are final once the thread has ended.
        QVERIFY(worker.wait(5000));
        QCOMPARE(loaded.count(), 2);
        // The results follow the order of the jobs, and the two failed lookups leave no signal
        // behind.
        QCOMPARE(loaded.at(0), (QList<QVariant>{"570", "cover", "/art/570_cover.jpg"}));
        QCOMPARE(loaded.at(1), (QList<QVariant>{"570", "hero", "/art/570_hero.jpg"}));
    }

    void art_worker_stops_between_jobs() {
        // Atomic because the worker's thread counts up while the test reads. It is declared before
        // the worker, so it outlives the finder that refers to it.
        std::atomic<int> calls{0};
        const ArtWorker::Finder slow = [&calls](const std::string&, const std::string&) -> std::optional<std::filesystem::path> {
            ++calls;
            QThread::msleep(100);
            return std::nullopt;
        };
        // Fifty jobs of 100 ms would take five seconds; after 150 ms only about two have begun, so
        // a count below 50 shows that the rest were dropped.
        std::vector<ArtWorker::Job> jobs(50, {"1", "cover"});
        ArtWorker worker(slow, jobs);
        worker.start();
        QTest::qWait(150);
        QVERIFY(worker.stop());
        QVERIFY(calls < 50);
    }

    // A worker still busy when the window lets it go deletes itself once its thread ends.
    void released_worker_deletes_itself_when_done() {
        const ArtWorker::Finder slow = [](const std::string&, const std::string&) -> std::optional<std::filesystem::path> {
            QThread::msleep(300);
            return std::nullopt;
        };
        // QPointer turns null when its object is deleted, which is how the test sees the worker go
        // without touching freed memory.
        QPointer<ArtWorker> worker = new ArtWorker(slow, {{"1", "cover"}});
        worker->start();
        QTest::qWait(50);
        QVERIFY(background_running());
        worker->release_when_finished();
        // The finder still has about 250 ms to sleep, so the release must neither delete the
        // worker at once nor wait for it.
        QVERIFY(worker);
        QTRY_VERIFY_WITH_TIMEOUT(!worker, 3000);
        QTRY_VERIFY(!background_running());
    }

    void update_check_reports_each_result() {
        const ScopedEnv trust("SSL_CERT_FILE", test_certificates().ca.c_str());
        LocalServer server;
        server.set_routes(nlohmann::json::array({route("/new/version.json", R"({"version": "99.0", "notes": ["Faster"]})"),
                                                 route("/same/version.json", R"({"version": "1.0.8"})")}));
        {
            UpdateCheckWorker check(nullptr, server.url("/new/version.json"));
            QSignalSpy found(&check, &UpdateCheckWorker::found);
            check.start();
            QVERIFY(check.isRunning());
            check.start();  // one check at a time: ignored
            QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 10000);
            QCOMPARE(found.at(0).at(0).value<kestrune::online::updates::Release>().version, std::string("99.0"));
            QVERIFY(!check.isRunning());
            // A single request at the server proves that the second start() sent nothing.
            QCOMPARE(server.requests_for("/new/version.json").size(), 1u);
        }
        {
            // Version 1.0.8 must not count as newer than the running program, so the answer
            // arrives through latest and not found.
            UpdateCheckWorker check(nullptr, server.url("/same/version.json"));
            QSignalSpy latest(&check, &UpdateCheckWorker::latest);
            check.start();
            QTRY_COMPARE_WITH_TIMEOUT(latest.count(), 1, 10000);
        }
        {
            // No route was set for this path, so the check has to end in failed, with a message to
            // show.
            UpdateCheckWorker check(nullptr, server.url("/missing/version.json"));
            QSignalSpy failed(&check, &UpdateCheckWorker::failed);
            check.start();
            QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
            QVERIFY(!failed.at(0).at(0).toString().isEmpty());
        }
    }

    // The check's thread outlives its object without harm: nothing is delivered to it.
    void update_check_object_may_go_first() {
        const ScopedEnv trust("SSL_CERT_FILE", test_certificates().ca.c_str());
        LocalServer server;
        // The stalled answer keeps the request open, so the object is deleted while its thread is
        // still at work.
        server.set_routes(nlohmann::json::array({route("/slow/version.json", R"({"version": "99.0"})",
                                                       {{"stall_after", 2}, {"stall_seconds", 1}})}));
        auto* check = new UpdateCheckWorker(nullptr, server.url("/slow/version.json"));
        check->start();
        delete check;
        // Waiting here also keeps the server and the certificate setting alive until the thread
        // has finished with them.
        QTRY_VERIFY_WITH_TIMEOUT(!background_running(), 10000);
    }
};

KESTRUNE_QTEST(TestWorkers)

}  // namespace test_workers

#include "test_workers.moc"
