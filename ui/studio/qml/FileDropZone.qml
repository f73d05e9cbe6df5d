// An area that takes files dropped from the system. A drop goes to the handler of the nearest
// enclosing GlobalFileDropContext, else to this zone's own `files` signal.
import QtQuick

DropArea {
    id: zone
    signal files(var list)
    keys: ["text/uri-list"]

    function nearestContext() {
        for (let p = zone.parent; p; p = p.parent)
            if (p.isFileDropContext === true && p.handler) return p
        return null
    }
    function deliver(urls) {
        const list = []
        for (let i = 0; i < urls.length; ++i) {
            const url = String(urls[i])
            const path = url.startsWith("file://") ? decodeURIComponent(url.slice(7)) : url
            list.push({ path: path, name: path.slice(path.lastIndexOf("/") + 1) })
        }
        if (list.length === 0) return
        const context = nearestContext()
        if (context) context.handler(list)
        else zone.files(list)
    }
    onDropped: (drop) => {
        if (!drop.hasUrls) return
        drop.acceptProposedAction()
        deliver(drop.urls)
    }
}
