import { render } from 'preact';
import { App } from './app/App';
import './global.css';

render(<App />, document.getElementById('root')!);
