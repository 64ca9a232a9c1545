# The program's version, shown by the service's start line and the editor.
package provide APPVERSION 1.87
