#!/usr/bin/python3
"""A desktop notification service for tests, on the session bus it is started in.

servidor-avisos.py REGISTRO [--colgado]: takes org.freedesktop.Notifications, appends every call it
receives to REGISTRO as one JSON object a line, and answers as a desktop would; with --colgado it
records calls and never answers them. A test clicks notification N with
  gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications \
    --method org.velmo.Prueba.Pulsar N
which emits ActionInvoked(N, "default") and then NotificationClosed(N, 2), as a desktop does.
"""
import json
import sys

from gi.repository import Gio, GLib

RUTA = '/org/freedesktop/Notifications'
INTERFAZ = '''
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
  <interface name="org.velmo.Prueba">
    <method name="Pulsar"><arg type="u" direction="in"/></method>
  </interface>
</node>'''

registro, colgado = sys.argv[1], '--colgado' in sys.argv[2:]
siguiente = [1]
sin_respuesta = []  # a hung service keeps the calls it never answers


def anotar(entrada):
    with open(registro, 'a', encoding='utf-8') as f:
        f.write(json.dumps(entrada, ensure_ascii=False) + '\n')


def emitir(con, senal, formato, valores):
    con.emit_signal(None, RUTA, 'org.freedesktop.Notifications', senal, GLib.Variant(formato, valores))


def al_llamar(con, remitente, ruta, interfaz, metodo, params, invocacion):
    if interfaz == 'org.velmo.Prueba':
        n = params.unpack()[0]
        emitir(con, 'ActionInvoked', '(us)', (n, 'default'))
        emitir(con, 'NotificationClosed', '(uu)', (n, 2))
        invocacion.return_value(None)
        return
    valores = params.unpack()
    entrada = {'metodo': metodo}
    if metodo == 'Notify':
        app, reemplaza, icono, titulo, cuerpo, acciones, pistas, plazo = valores
        entrada.update(app=app, icono=icono, titulo=titulo, cuerpo=cuerpo, acciones=list(acciones),
                       pistas={k: str(v) for k, v in pistas.items()})
    elif metodo == 'CloseNotification':
        entrada['id'] = valores[0]
    if colgado:
        anotar(entrada)
        sin_respuesta.append(invocacion)
        return
    if metodo == 'GetCapabilities':
        invocacion.return_value(GLib.Variant('(as)', (['actions', 'body', 'body-markup'],)))
    elif metodo == 'GetServerInformation':
        invocacion.return_value(GLib.Variant('(ssss)', ('prueba', 'velmo', '1', '1.2')))
    elif metodo == 'Notify':
        entrada['id'] = siguiente[0]
        siguiente[0] += 1
        invocacion.return_value(GLib.Variant('(u)', (entrada['id'],)))
    elif metodo == 'CloseNotification':
        invocacion.return_value(None)
        emitir(con, 'NotificationClosed', '(uu)', (valores[0], 3))
    anotar(entrada)


def al_tener_bus(con, nombre):
    info = Gio.DBusNodeInfo.new_for_xml(INTERFAZ)
    for i in info.interfaces:
        con.register_object(RUTA, i, al_llamar, None, None)


def al_tener_nombre(con, nombre):
    anotar({'metodo': 'listo'})


Gio.bus_own_name(Gio.BusType.SESSION, 'org.freedesktop.Notifications', Gio.BusNameOwnerFlags.NONE,
                 al_tener_bus, al_tener_nombre, lambda *a: sys.exit(1))
GLib.MainLoop().run()
