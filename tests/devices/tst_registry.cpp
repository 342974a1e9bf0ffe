#include "devices/comobject.h"
#include "devices/threadobjecthandle.h"
#include "devices/workerobject.h"

#include "common/deadline.h"
#include "common/tracecapture.h"
#include "workertestutil.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Stands in for a simulation object: a worker with a project of its own.
class SimWorker : public QObject, public WorkerObject
{
public:
    explicit SimWorker(Project *pProject)
        : m_pProject(pProject)
    {
    }
    bool open(QString strKey) override
    {
        // The key goes into the record too, so a test can see that the entry handed over its own
        // key.
        m_lCalls.append("open " + strKey);
        return true;
    }
    void close() override { m_lCalls.append("close"); }
    void startDevice() override { m_lCalls.append("startDevice"); }
    void stopDevice() override { m_lCalls.append("stopDevice"); }
    void startSimulation() override { m_lCalls.append("startSimulation"); }
    void stopSimulation() override { m_lCalls.append("stopSimulation"); }
    QString errorString() const override { return QString(); }
    // The worker's own project, which a test can make different from the project stored in the
    // entry to see which of the two is reported.
    Project *project() const override { return m_pProject; }

    Project *m_pProject;
    QStringList m_lCalls;
};

// Projects are only compared by address here.
Project *fakeProject(int i)
{
    // Static, so an index gives the same address on each call and different indexes give different
    // ones. The index must stay within 0 to 3.
    static int s_anchors[4];
    return reinterpret_cast<Project *>(&s_anchors[i]);
}

// The entry only points at pObject, so the object has to outlive its use. The pointer may be null
// or a QObject that is no worker.
ThreadObjectHandle handle(Project *pProject, const QString &strFile, const QString &strKey,
                          const QString &strDevice, QObject *pObject)
{
    ThreadObjectHandle h;
    h.setKeys(strFile, strKey, strDevice, QStringLiteral("ConfigItem1"));
    h.m_pProject = pProject;
    h.m_pObject = pObject;
    return h;
}

} // namespace

class TestRegistry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void newEntryIsEmpty();
    void getObjectTellsProjectsApart();
    void lookupsByDeviceNameTakeTheFirst();
    void deviceHandleIsTheEntryInTheList();
    void dispatchToRealWorker();
    void openNeedsSettingsFileAndKey_data();
    void openNeedsSettingsFileAndKey();
    void failedOpenReportsTheWorkersError();
    void simulationEntries();
    void entryWithoutWorker();

private:
    // Lives as long as the test object, so the settings file stays there for all tests and goes
    // away with the directory.
    QTemporaryDir m_dir;
    QString m_strFile;
};

void TestRegistry::initTestCase()
{
    m_strFile = m_dir.filePath(QStringLiteral("project.nvp"));
    for (const char *pszKey : {"Cat1", "Cat2", "Cat3"}) {
        // The groups differ only in key and title. The receive delimiter is stored as the two
        // characters backslash and n, the send delimiter as a real line feed.
        writeGroup(m_strFile, QLatin1String(pszKey),
                   {{"DeviceType", "Process"},
                    {"DeviceName", "/bin/cat"},
                    {"OpenMode", "ReadWrite"},
                    {"Title", pszKey},
                    {"LineMode", true},
                    {"LineDelimiterReceive", "\\n"},
                    {"LineDelimiterSend", "\n"}});
    }
}

void TestRegistry::cleanup()
{
    // The objects behind the entries were locals of the test that just ended; the entries left
    // over would point at destroyed objects.
    g_lThreadObjectHandles.clear();
}

void TestRegistry::newEntryIsEmpty()
{
    const ThreadObjectHandle h;
    QVERIFY(!h.m_pProject && !h.m_pObject);
    QVERIFY(h.m_strSettingsFile.isEmpty() && h.m_strKey.isEmpty() && h.m_strDeviceName.isEmpty());
    QVERIFY(h.m_strConfigItem.isEmpty() && h.m_lTargetItems.isEmpty());
    QCOMPARE(h.m_eDeviceType, 0);
    QCOMPARE(h.m_iUsageCount, 0);
}

// Both objects use the same file, key and device, so only the project pointer can tell the two
// entries apart.
void TestRegistry::getObjectTellsProjectsApart()
{
    ComObject a(m_strFile, QStringLiteral("Cat1"));
    ComObject b(m_strFile, QStringLiteral("Cat1"));
    QVERIFY(ThreadObjectHandle::getObject(fakeProject(0), QStringLiteral("Cat1")) == nullptr);
    g_lThreadObjectHandles.append(handle(fakeProject(0), m_strFile, QStringLiteral("Cat1"), "/bin/cat", &a));
    g_lThreadObjectHandles.append(handle(fakeProject(1), m_strFile, QStringLiteral("Cat1"), "/bin/cat", &b));
    QCOMPARE(ThreadObjectHandle::getObject(fakeProject(0), QStringLiteral("Cat1")), &a);
    QCOMPARE(ThreadObjectHandle::getObject(fakeProject(1), QStringLiteral("Cat1")), &b);
    // Near misses give null: an unknown project, no project, an empty key, and a key in another
    // letter case.
    QVERIFY(ThreadObjectHandle::getObject(fakeProject(2), QStringLiteral("Cat1")) == nullptr);
    QVERIFY(ThreadObjectHandle::getObject(nullptr, QStringLiteral("Cat1")) == nullptr);
    QVERIFY(ThreadObjectHandle::getObject(fakeProject(0), QString()) == nullptr);
    QVERIFY(ThreadObjectHandle::getObject(fakeProject(0), QStringLiteral("cat1")) == nullptr);
}

void TestRegistry::lookupsByDeviceNameTakeTheFirst()
{
    ComObject owner(m_strFile, QStringLiteral("Cat1"));
    QVERIFY(owner.open(QStringLiteral("Cat1")));
    // Runs on the owner's thread. Being declared later, it is destroyed before the owner.
    ComObject sharer(m_strFile, QStringLiteral("Cat2"), owner.comThread());
    g_lThreadObjectHandles.append(handle(fakeProject(0), m_strFile, QStringLiteral("Cat1"), "/bin/cat", &owner));
    g_lThreadObjectHandles.append(handle(fakeProject(1), m_strFile, QStringLiteral("Cat2"), "/bin/cat", &sharer));
    QCOMPARE(ThreadObjectHandle::getObjectByDeviceName(QStringLiteral("/bin/cat")), &owner);
    QCOMPARE(ThreadObjectHandle::getDeviceHandle(QStringLiteral("/bin/cat"))->m_pObject, &owner);
    QVERIFY(ThreadObjectHandle::getObjectByDeviceName(QString()) == nullptr);
    QVERIFY(ThreadObjectHandle::getObjectByDeviceName(QStringLiteral("/bin/CAT")) == nullptr);
}

// The usage count raised through the returned pointer shows up in the list, which a pointer to a
// copy would not do.
void TestRegistry::deviceHandleIsTheEntryInTheList()
{
    ComObject a(m_strFile, QStringLiteral("Cat1"));
    g_lThreadObjectHandles.append(handle(fakeProject(0), m_strFile, QStringLiteral("Cat1"), "/bin/cat", &a));
    ThreadObjectHandle *pHandle = ThreadObjectHandle::getDeviceHandle(QStringLiteral("/bin/cat"));
    QVERIFY(pHandle);
    ++pHandle->m_iUsageCount;
    QCOMPARE(g_lThreadObjectHandles.first().m_iUsageCount, 1);

    // The order matters: an empty name must leave the trace empty, and only then does the unknown
    // name add its single line.
    TraceCapture trace;
    QVERIFY(ThreadObjectHandle::getDeviceHandle(QString()) == nullptr);
    QVERIFY(trace.lines().isEmpty());
    QVERIFY(ThreadObjectHandle::getDeviceHandle(QStringLiteral("/bin/dog")) == nullptr);
    QCOMPARE(trace.lines(), QStringList{"ThreadObjectHandle::getDeviceHandle: not found strDeviceName=/bin/dog"});
}

void TestRegistry::dispatchToRealWorker()
{
    ComObject object(m_strFile, QStringLiteral("Cat3"));
    // Connected before the open, so no early message escapes the count.
    QSignalSpy spy(&object, &ComObject::signalVMessage);
    ThreadObjectHandle h = handle(fakeProject(0), m_strFile, QStringLiteral("Cat3"), "/bin/cat", &object);
    QVERIFY(h.open());
    QVERIFY(object.isOpened());
    // The list gets a copy, while the calls below go on through h. Both point at the same object,
    // which holds the open state.
    g_lThreadObjectHandles.append(h);
    h.startDevice();
    h.startSimulation();
    h.stopSimulation();
    object.sendMessage(textMessage(QStringLiteral("through the registry")));
    // The text has to travel through the cat process and back, so the reply is waited for.
    NORVEX_TRY_COMPARE(spy.size(), 1);
    // A communication object has no project of its own.
    QVERIFY(h.getProject() == nullptr);
    QCOMPARE(h.errorString(), QString());
    h.stopDevice();
    h.close();
    QVERIFY(!object.isOpened());
}

void TestRegistry::openNeedsSettingsFileAndKey_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("key");
    QTest::newRow("no settings file") << "" << "Cat1";
    // The word "file" is a marker that the test replaces with the path of the real settings file.
    QTest::newRow("no key") << "file" << "";
}

// The object itself is built with a valid file and key; only the entry lacks one. The refusal
// therefore comes from the entry, and the object keeps its thread.
void TestRegistry::openNeedsSettingsFileAndKey()
{
    QFETCH(QString, file);
    QFETCH(QString, key);
    ComObject object(m_strFile, QStringLiteral("Cat1"));
    ThreadObjectHandle h = handle(fakeProject(0), file == "file" ? m_strFile : file, key, "/bin/cat", &object);
    QVERIFY(!h.open());
    QVERIFY(!object.isOpened());
    QVERIFY(object.comThread() != nullptr);
}

void TestRegistry::failedOpenReportsTheWorkersError()
{
    writeGroup(m_strFile, QStringLiteral("Bad"), {{"DeviceType", "Process"}, {"DeviceName", "/no/such/program"}});
    ComObject object(m_strFile, QStringLiteral("Bad"));
    ThreadObjectHandle h = handle(fakeProject(0), m_strFile, QStringLiteral("Bad"), "/no/such/program", &object);
    QVERIFY(!h.open());
    // Compared with the object's own text instead of a fixed string, since the point is that the
    // entry passes it on unchanged.
    QCOMPARE(h.errorString(), object.errorString());
}

// The entry carries project 0 and the worker project 3; getProject() giving 3 shows that the
// worker is asked. The empty device name does not keep the entry from opening.
void TestRegistry::simulationEntries()
{
    SimWorker sim(fakeProject(3));
    ThreadObjectHandle h = handle(fakeProject(0), m_strFile, QStringLiteral("Sim1"), QString(), &sim);
    QVERIFY(h.open());
    h.startDevice();
    h.startSimulation();
    h.stopSimulation();
    h.stopDevice();
    h.close();
    QCOMPARE(sim.m_lCalls, (QStringList{"open Sim1", "startDevice", "startSimulation", "stopSimulation",
                                        "stopDevice", "close"}));
    QCOMPARE(h.getProject(), fakeProject(3));
    QCOMPARE(h.errorString(), QString());
}

void TestRegistry::entryWithoutWorker()
{
    QObject plain;
    // The cast gives both list elements the type QObject pointer; a bare nullptr would leave the
    // loop's list without a common type. Neither a null object nor one without the worker
    // interface may break a call.
    for (QObject *pObject : {static_cast<QObject *>(nullptr), &plain}) {
        ThreadObjectHandle h = handle(fakeProject(0), m_strFile, QStringLiteral("Cat1"), "/bin/cat", pObject);
        QVERIFY(!h.open());
        h.close();
        h.startDevice();
        h.stopDevice();
        h.startSimulation();
        h.stopSimulation();
        QCOMPARE(h.errorString(), QString());
        QVERIFY(h.getProject() == nullptr);
    }
}

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
