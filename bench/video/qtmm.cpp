// Plays CLIP in qtmm.qml: qtmm QML CLIP RATE [SEEK_MS]: paused at SEEK_MS, else playing
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QUrl>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 4)
        return 2;
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty("clip", QUrl::fromLocalFile(argv[2]));
    engine.rootContext()->setContextProperty("rate", QString(argv[3]).toDouble());
    engine.rootContext()->setContextProperty("seekAt", argc > 4 ? QString(argv[4]).toInt() : -1);
    engine.load(QUrl::fromLocalFile(argv[1]));
    return engine.rootObjects().isEmpty() ? 1 : app.exec();
}
